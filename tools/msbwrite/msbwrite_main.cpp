// msbwrite: compiles a plain-text message source into a binary message
// file.
//   msbwrite [--version N] [--charset NAME] SOURCE.txt OUTPUT.msb
// The options override the source's own "version" and "charset" lines.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "msbwrite/msbwrite.h"

// Reads the whole source into memory, parses it into a Spec, lays that out as an Image and saves
// it. The output is opened only after parsing and layout have succeeded, so an error in the source
// leaves an existing output file untouched. The exit status is 2 for wrong usage and 1 for a
// failed step.
int main(int argc, char **argv) {
  std::string in, out, charset;
  int version = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--version" && i + 1 < argc)
      version = std::atoi(argv[++i]);
    else if (a == "--charset" && i + 1 < argc)
      charset = argv[++i];
    else if (in.empty())
      in = a;
    else if (out.empty())
      out = a;
    else
      in.clear(), i = argc;
  }
  if (in.empty() || out.empty()) {
    std::fprintf(stderr, "usage: msbwrite [--version N] [--charset NAME] SOURCE.txt OUTPUT.msb\n");
    return 2;
  }
  std::ifstream f(in, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "msbwrite: cannot read %s\n", in.c_str());
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  msbw::Spec spec;
  msbw::Image image;
  std::string err;
  if (!msbw::parse_source(text, &spec, &err)) {
    std::fprintf(stderr, "msbwrite: %s: %s\n", in.c_str(), err.c_str());
    return 1;
  }
  // Must follow parse_source(), which replaces the whole Spec.
  if (version >= 0) spec.version = unsigned(version);
  if (!charset.empty()) spec.charset = charset;
  if (!msbw::write(spec, &image, &err) || !image.save(out, &err)) {
    std::fprintf(stderr, "msbwrite: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
