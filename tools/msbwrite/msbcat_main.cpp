// msbcat: message files from the GNU message catalogs of the machine, for
// the tests, the example and the benchmarks.
//   msbcat LOCALEDIR OUTDIR FACILITY LANG=ABBR... DOMAIN=BASE...
// reads LOCALEDIR/LANG/LC_MESSAGES/DOMAIN.mo and writes, in format version
// 3 and AL32UTF8, OUTDIR/<facility><abbr>.msb per language and
// OUTDIR/<facility>us.msb with the originals (US7ASCII when they are all
// ASCII). Numbers follow CatalogSet.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "msbwrite/msbwrite.h"

int main(int argc, char **argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: msbcat LOCALEDIR OUTDIR FACILITY LANG=ABBR... DOMAIN=BASE...\n");
    return 2;
  }
  const std::string localedir = argv[1], outdir = argv[2], facility = argv[3];
  std::vector<std::string> langs, abbrs;
  std::vector<msbw::CatalogSet::Domain> domains;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    size_t eq = a.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "msbcat: expected NAME=VALUE, got %s\n", a.c_str());
      return 2;
    }
    std::string k = a.substr(0, eq), v = a.substr(eq + 1);
    if (!v.empty() && v[0] >= '0' && v[0] <= '9')
      domains.push_back({k, int32_t(std::atol(v.c_str()))});
    else
      langs.push_back(k), abbrs.push_back(v);
  }
  msbw::CatalogSet set;
  std::string err;
  if (!set.load(localedir, domains, langs, msbw::max_text(3), &err)) {
    std::fprintf(stderr, "msbcat: %s\n", err.c_str());
    return 1;
  }
  for (int l = -1; l < int(langs.size()); ++l) {
    msbw::Spec spec;
    spec.version = 3;
    spec.charset = l < 0 && set.ascii_ids() ? "US7ASCII" : "AL32UTF8";
    spec.messages = set.messages(l);
    spec.comments = set.comments(l);
    msbw::Image image;
    std::string path = outdir + "/" + facility + (l < 0 ? "us" : abbrs[size_t(l)]) + ".msb";
    if (!msbw::write(spec, &image, &err) || !image.save(path, &err)) {
      std::fprintf(stderr, "msbcat: %s\n", err.c_str());
      return 1;
    }
  }
  return 0;
}
