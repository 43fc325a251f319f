// The processor check is internal to the library, so tests build their own
// copy from the same source.
#include "os/cpu.cpp"
