// Feeds changed locale data files to the loader, then uses what loads.
// A small valid data directory is made once; each input picks one of its
// files (the boot file or an object) and changes it: the bytes from the
// input's sixth on are laid over the file at a chosen offset, and the
// file is kept at its size, cut after them, or grown by them. Every other
// file is the valid one. The input then decides nothing more: the loader
// builds an area over the directory, and locale handles, conversions
// through the loaded sets and every object of the boot table are used.
//
// Input: byte 0 the file (modulo the number of files), bytes 1-4 the
// offset (little-endian, modulo the file's size + 1), byte 5 the size
// rule (0 keep, 1 cut, 2 grow), then the bytes laid over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "nls/env/lximg.h"
#include "tlwlx.h"
#include "tlwlxg.h"

namespace im = tlw::img;
using tlwimg::Bytes;
using tlwimg::Object;

namespace {

struct File {
  std::string name;
  Bytes bytes;
};

bool write_file(const std::string &path, const Bytes &bytes);

struct Base {
  std::string root;          // per-process folder under /tmp
  std::vector<File> files;   // [0] the boot file
  unsigned long runs = 0;
};

Base *make_base() {
  Base *b = new Base;
  char tmpl[] = "/tmp/tlw_fuzz_loader_XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  b->root = tmpl;
  std::vector<Object> objs;
  for (Object &o : tlwimg::languages())
    if (o.name == "AMERICAN" || o.name == "FRENCH") objs.push_back(o);
  for (Object &o : tlwimg::territories())
    if (o.name == "AMERICA" || o.name == "FRANCE") objs.push_back(o);
  objs.push_back({LXOTCS, 1, "US7ASCII", tlwimg::us7ascii()});
  objs.push_back({LXOTCS, 854, "GB18030", tlwimg::charmap("GB18030")});
  objs.push_back({LXOTCS, 873, "AL32UTF8", tlwimg::owncodec(873)});
  objs.push_back({LXOTCS, tlwimg::charmap_id("ISO-8859-1"), "ISO-8859-1",
                  tlwimg::charmap("ISO-8859-1")});
  objs.push_back({LXOTCS, 3900, "SHIFT_TEST", tlwimg::shift_test_set()});
  objs.push_back(tlwimg::superset_mapping(tlwimg::superset_pairs(objs)));
  b->files.push_back({"lx0boot.nlb", tlwimg::boot_table(objs)});
  for (const Object &o : objs) b->files.push_back({tlwimg::object_file(o.type, o.id), o.image});
  // The valid files once; each input's folder links to them.
  if (mkdir((b->root + "/base").c_str(), 0755) != 0) std::abort();
  for (const File &f : b->files)
    if (!write_file(b->root + "/base/" + f.name, f.bytes)) std::abort();
  return b;
}

Base &base() {
  static Base *b = make_base();
  return *b;
}

bool write_file(const std::string &path, const Bytes &bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = bytes.empty() || write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  close(fd);
  return ok;
}

// Converts a probe text from cs into AL32UTF8 and back.
void convert(lxcshnd cs, lxcshnd utf8, lxglo *glo) {
  uint8_t probe[96];
  for (size_t i = 0; i < sizeof probe; ++i) probe[i] = uint8_t(i * 37 + (i >> 3));
  std::vector<uint8_t> out(sizeof probe * 8 + 64), back(out.size() * 2 + 64);
  size_t m = lxgcnv(out.data(), utf8, out.size(), probe, cs, sizeof probe, glo);
  lxgcnv(back.data(), cs, back.size(), out.data(), utf8, m, glo);
  lxgratio(cs, utf8, glo);
  lxgratio(utf8, cs, glo);
}

void use(lxglo *glo) {
  void **tab = *glo->objref;
  lxcshnd utf8 = lxhchtoid("AL32UTF8", 8, glo);
  const char *locales[] = {"FRENCH_FRANCE.ISO-8859-1", "AMERICAN_AMERICA.SHIFT_TEST",
                           "_FRANCE.GB18030", "FRENCH.AL32UTF8", "AMERICAN_AMERICA.US7ASCII"};
  for (const char *text : locales) {
    lxhnd h;
    if (!lxhLaToId(text, 0, &h, 0, glo)) continue;
    char abbr[100];
    lxhlinfo(&h, 61, abbr, sizeof abbr, glo);
  }
  // Every entry of the boot table, in its type range, and the calendars.
  const void *boot = tab[0];
  uint32_t n = im::boot_count(boot);
  for (uint32_t i = 1; i < n + 7 && i < glo->objslots; ++i) {
    unsigned t = 11;
    for (unsigned k = 0; k < 10 && i < n; ++k)
      if (i >= im::boot_first(boot, k)) t = k;
    const void *o = lxdgetobj(i, t, glo);
    if (o && t == LXOTCS && utf8) convert(o, utf8, glo);
  }
  // The superset pairs, as their reader walks them.
  int err = 0;
  uint32_t mi = lxpbget("CHAR_SUPERSET_MAPPING", 21, tab, &err);
  const uint8_t *m = err ? nullptr : static_cast<const uint8_t *>(lxdgetobj(mi, LXOTMAP, glo));
  if (m) {
    uint32_t d = im::rd32(m + im::kMapDisp);
    uint16_t count = im::rd16(m + d + im::kMapCount);
    for (uint16_t k = 0; k < count; ++k) {
      lxhci2h(im::rd16(m + d + im::kMapPairs + 4 * k), glo);
      lxhci2h(im::rd16(m + d + im::kMapPairs + 4 * k + 2), glo);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 6) return 0;
  Base &b = base();
  const File &target = b.files[data[0] % b.files.size()];
  Bytes bytes = target.bytes;
  uint32_t off;
  std::memcpy(&off, data + 1, 4);
  off %= uint32_t(bytes.size() + 1);
  const uint8_t *over = data + 6;
  size_t n = size - 6;
  if (bytes.size() < off + n) bytes.resize(off + n);
  std::memcpy(bytes.data() + off, over, n);
  if (data[5] % 3 == 1) bytes.resize(off + n);
  else if (data[5] % 3 == 2) bytes.insert(bytes.end(), over, over + n);

  // A folder of its own for every input: the store keeps what it read by
  // path.
  std::string dir = b.root + "/" + std::to_string(b.runs++) + "/";
  if (mkdir(dir.c_str(), 0755) != 0) return 0;
  for (const File &f : b.files) {
    std::string path = dir + f.name;
    bool ok = &f == &target ? write_file(path, bytes)
                            : link((b.root + "/base/" + f.name).c_str(), path.c_str()) == 0;
    if (!ok) std::abort();
  }
  setenv("TLW_NLS10", dir.c_str(), 1);
  lxglo glo;
  lxlinit(&glo, nullptr, 0, nullptr, 0);
  use(&glo);
  if (lxdunld(glo.loader, *glo.objref) != 0) std::abort();  // the default callbacks never fail
  for (const File &f : b.files) unlink((dir + f.name).c_str());
  rmdir(dir.c_str());
  return 0;
}
