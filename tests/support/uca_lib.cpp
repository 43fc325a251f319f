// The collation engine and its tables are internal to the library, so tests
// build their own copy from the same sources.
#include "nls/collate/tables/uca_tables.cpp"
#include "nls/collate/tables/unidata_tables.cpp"
#include "nls/collate/uca.cpp"
#include "nls/collate/unidata.cpp"
