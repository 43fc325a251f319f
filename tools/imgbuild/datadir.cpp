// The locale data directory: every object the builder makes, one file per
// object holding its image as it is, and the boot table that lists them.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <unistd.h>

#include "imgbuild/imgcore.h"
#include "nls/env/lximg.h"

namespace tlwimg {
namespace {

namespace img = tlw::img;

void add_languages(std::vector<Object> &objs) {
  for (Object &o : languages()) objs.push_back(std::move(o));
}
void add_territories(std::vector<Object> &objs) {
  for (Object &o : territories()) objs.push_back(std::move(o));
}
void add_charsets(std::vector<Object> &objs) {
  for (Object &o : charsets()) objs.push_back(std::move(o));
}
void add_linguistic_sorts(std::vector<Object> &objs) {
  for (const SortDef &d : sort_defs()) objs.push_back({LXOTSORT, d.id, d.name, sort_object(d.name)});
}
// The list collected so far goes to superset_pairs, so this kind's place at the end of kKinds
// decides which objects it sees.
void add_superset_mapping(std::vector<Object> &objs) {
  objs.push_back(superset_mapping(superset_pairs(objs)));
}

// The kinds of object in the data directory, in boot-table order (by
// type); each appends its objects and may use those before it. A new kind
// is one such function and one line here.
using Kind = void (*)(std::vector<Object> &);
constexpr Kind kKinds[] = {
    add_languages,
    add_territories,
    add_charsets,
    add_linguistic_sorts,
    add_superset_mapping,
};

// Creates each prefix that ends before a slash, then the whole path: "a/b/" gives "a", "a/b" and
// "a/b/". The last call meets EEXIST, which counts as success. Starting at 1 skips the empty
// prefix of an absolute path.
bool make_dirs(const std::string &dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Writes bytes through the library's own file layer: an existing file is
// replaced only once the new one is complete.
bool write_file(const std::string &dir, const std::string &file, const Bytes &bytes) {
  // The last four characters are the extension, dot included: "lx10367.nlb" splits into "lx10367"
  // and ".nlb". The file name must have at least four characters.
  std::string name = file.substr(0, file.size() - 4), ext = file.substr(file.size() - 4);
  slxcfile *f = slxcfot(dir.c_str(), name.c_str(), ext.c_str(), "w");
  if (!f) return false;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at done. An interrupted call is
  // retried; a return of zero counts as failure, which keeps the loop from spinning.
  while (done < bytes.size()) {
    ssize_t n = write(f->file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      slxcfct(f);
      return false;
    }
    done += size_t(n);
  }
  return slxcfct(f) == 0;
}

}  // namespace

// Objects sorted by id, which is read from each image rather than taken from the caller. Equal ids
// keep the order in which they were added.
std::vector<Object> charsets() {
  std::vector<Object> out;
  auto add = [&](const std::string &name, Bytes image) {
    // An image shorter than a header is left out without an error.
    if (image.size() < img::kHdrLen) return;
    uint16_t id = img::rd16(image.data() + img::kCsId);
    out.push_back({LXOTCS, id, name, std::move(image)});
  };
  add("US7ASCII", us7ascii());
  const char *own[] = {"UTF8", "UTFE", "AL32UTF8", "UTF16", "AL16UTF16", "AL16UTF16LE"};
  // Pairs with own index for index; the loop bound comes from own alone, so extend both together.
  const uint16_t own_id[] = {871, 872, 873, 1000, 2000, 2002};
  for (size_t i = 0; i < std::size(own); ++i) add(own[i], owncodec(own_id[i]));
  for (const std::string &name : charmap_names()) add(name, charmap(name));
  std::stable_sort(out.begin(), out.end(),
                   [](const Object &a, const Object &b) { return a.id < b.id; });
  return out;
}

std::vector<Object> data_objects() {
  std::vector<Object> objs;
  for (Kind k : kKinds) k(objs);
  // Being stable, the sort keeps the order each kind gave its objects, such as character sets by
  // id.
  std::stable_sort(objs.begin(), objs.end(),
                   [](const Object &a, const Object &b) { return a.type < b.type; });
  return objs;
}

// Type 1 with id 871 (0x367) gives "lx10367.nlb". Only the low 14 bits of the id and the low 4 of
// the type count, so distinct ids can share a name; write_datadir rejects that.
std::string object_file(uint16_t type, uint16_t id, uint8_t variant) {
  char buf[16];
  if (type == LXOTTERR && variant)
    std::snprintf(buf, sizeof buf, "lx%01.01x%04.04x%01.01x.nlb", type & 15u, id & 0x3FFFu,
                  variant & 15u);
  else
    std::snprintf(buf, sizeof buf, "lx%01.01x%04.04x.nlb", type & 15u, id & 0x3FFFu);
  return buf;
}

namespace core {

// Rows must ascend by type and number at most 65534, since the count includes the blank entry 0
// and is stored in 16 bits.
Bytes boot_image(const std::vector<BootRow> &rows, uint32_t flags, uint16_t w44) {
  Img im;
  uint16_t count = uint16_t(rows.size() + 1);
  size_t size = img::kBootEntries + img::kBootEntryLen * size_t(count);
  im.w32(0, 0x01100000u);
  im.w32(4, 0x0B100000u);
  im.grow(size);
  im.w32(8, uint32_t(size));
  im.w32(12, uint32_t(size));
  im.w32(img::kBootFlags, flags);
  // Index of the first entry whose type is t or higher, or count if there is none. Rows of types
  // 0, 0, 1, 3 give 1, 3, 4, 4, then 5 for the rest; type 2 is empty because its start equals that
  // of type 3.
  for (unsigned t = 0; t < 10; t++) {
    uint16_t first = count;
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].type >= t) {
        first = uint16_t(i + 1);
        break;
      }
    im.w16(img::kBootFirst + 2 * t, first);
  }
  im.w16(img::kBootCount, count);
  im.w16(44, w44);
  for (size_t i = 0; i < rows.size(); i++) {
    const BootRow &r = rows[i];
    size_t e = img::kBootEntries + img::kBootEntryLen * (i + 1);
    im.w16(e + img::kBeSize, uint16_t(r.size > 0xFFFF ? 0xFFFF : r.size));  // the image says its size
    im.w16(e + img::kBeType, r.type);
    im.w16(e + img::kBeId, uint16_t(r.id & 0x3FFF));
    // The length counts one more than the name's characters, while the text is cut at kBeNameMax -
    // 1 bytes; names must therefore be shorter than kBeNameMax.
    im.w8(e + img::kBeNameLen, uint8_t(r.name->size() + 1));
    im.text(e + img::kBeName, *r.name, img::kBeNameMax - 1);
    // The variant sits in the high four bits: 2 is stored as 0x20.
    im.w8(e + img::kBeVariant, uint8_t(r.variant << 4));
  }
  // A member is not moved implicitly on return; without std::move the bytes would be copied.
  return std::move(im.b);
}

}  // namespace core

// The rows point at the names inside objects, which must stay in place until boot_image returns.
Bytes boot_table(const std::vector<Object> &objects) {
  std::vector<core::BootRow> rows;
  for (const Object &o : objects) rows.push_back({o.type, o.id, &o.name, o.image.size(), o.variant});
  return core::boot_image(rows, 0, 0);
}

// Checks and writes the objects one by one, so a failure can leave earlier object files behind.
// The boot table follows, and stale files go last: a run that fails before then deletes nothing.
bool write_datadir(const std::string &dir, const std::vector<Object> &objects) {
  std::string d = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  if (!make_dirs(d)) {
    std::fprintf(stderr, "tlwmkdata: cannot create %s\n", d.c_str());
    return false;
  }
  std::set<std::string> files;
  for (size_t i = 0; i < objects.size(); ++i) {
    const Object &o = objects[i];
    // boot_image finds the first entry of each type by a forward scan, which needs ascending
    // types.
    if (i && o.type < objects[i - 1].type) {
      std::fprintf(stderr, "tlwmkdata: objects out of type order at %s\n", o.name.c_str());
      return false;
    }
    if (o.name.empty() || o.name.size() >= img::kBeNameMax || o.image.empty()) {
      std::fprintf(stderr, "tlwmkdata: unusable object \"%s\"\n", o.name.c_str());
      return false;
    }
    std::string file = object_file(o.type, o.id, o.variant);
    // A second object with the same file name would replace the first one's file while the boot
    // table listed both.
    if (!files.insert(file).second) {
      std::fprintf(stderr, "tlwmkdata: two objects in %s (\"%s\")\n", file.c_str(),
                   o.name.c_str());
      return false;
    }
    if (!write_file(d, file, o.image)) {
      std::fprintf(stderr, "tlwmkdata: cannot write %s%s\n", d.c_str(), file.c_str());
      return false;
    }
  }
  // One more entry than objects must fit the table's 16-bit count.
  if (objects.size() >= 0xFFFF) return false;
  char boot[16];
  lxfgnb(0, boot);
  // The boot table last: a directory is complete once it is there.
  files.insert(std::string(boot) + ".nlb");
  if (!write_file(d, std::string(boot) + ".nlb", boot_table(objects))) {
    std::fprintf(stderr, "tlwmkdata: cannot write the boot table in %s\n", d.c_str());
    return false;
  }
  // Object files of an earlier run that no entry names any more.
  if (DIR *dp = opendir(d.c_str())) {
    while (dirent *e = readdir(dp)) {
      std::string n = e->d_name;
      // Only names with the prefix, the suffix and something between them qualify, so unrelated
      // files stay. The new boot table is kept because its name is in files too.
      if (n.size() > 6 && n.compare(0, 2, "lx") == 0 && n.compare(n.size() - 4, 4, ".nlb") == 0 &&
          !files.count(n))
        unlink((d + n).c_str());
    }
    closedir(dp);
  }
  return true;
}

}  // namespace tlwimg
