// Writes the locale data directory: tlwmkdata DIR. With --ids, prints the
// id registry of languages and territories with every current name.
#include <cstdio>
#include <cstring>

#include "imgbuild/tlwimg.h"

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--ids") == 0) {
    std::fputs(tlwimg::locale_ids().c_str(), stdout);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: tlwmkdata DIR | --ids\n");
    return 2;
  }
  std::vector<tlwimg::Object> objects = tlwimg::data_objects();
  if (!tlwimg::write_datadir(argv[1], objects)) return 1;
  std::printf("tlwmkdata: %zu objects in %s\n", objects.size(), argv[1]);
  return 0;
}
