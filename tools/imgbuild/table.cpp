// An object table over a boot table built here: entry 0 blank, then the
// library's built-in language AMERICAN, territory AMERICA and set US7ASCII,
// then the added character sets, each slot holding its image; seven
// calendar slots close the table.
#include <algorithm>
#include <cctype>

#include "imgbuild/imgcore.h"
#include "nls/env/lximg.h"

namespace tlwimg {

namespace {

namespace img = tlw::img;

// Compares without regard to case, so "us7ascii" finds US7ASCII. The casts keep bytes from 0x80 up
// inside the range toupper accepts.
bool same_name(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

struct Table::Impl {
  struct Obj {
    std::string name;
    uint16_t type, id;
    // Owned on the heap: moving an Obj as the list grows leaves the image bytes, and so the
    // handles given out, where they are.
    std::unique_ptr<Bytes> image;  // null for a built-in object
    const void *builtin = nullptr;
    size_t builtin_size = 0;
    const void *data() const { return image ? image->data() : builtin; }
    size_t size() const { return image ? image->size() : builtin_size; }
  };
  // The order matters: rebuild() puts entry i in slot i + 1.
  std::vector<Obj> objs;  // boot entries 1 onwards, grouped by type
  Bytes boot;
  std::vector<void *> slots;

  // Keeps the entries grouped by type.
  void insert(Obj o) {
    // Stops at the first greater type, so a new object lands behind the others of its own type.
    auto at = objs.begin();
    while (at != objs.end() && at->type <= o.type) ++at;
    objs.insert(at, std::move(o));
  }

  // Has to follow every change to objs. It replaces the boot image and refills the slots, so
  // pointers taken from slots() before it are stale.
  void rebuild() {
    std::vector<core::BootRow> rows;
    for (const Obj &o : objs) rows.push_back({o.type, o.id, &o.name, o.size()});
    boot = core::boot_image(rows, 1, 0x11A5);
    // Counts the blank entry 0 too: the three built-ins give 4, hence 11 slots, with objects in 1
    // to 3 and null in 4 to 10.
    uint16_t count = uint16_t(objs.size() + 1);
    slots.assign(size_t(count) + 7, nullptr);
    slots[0] = boot.data();
    for (size_t i = 0; i < objs.size(); i++)
      slots[i + 1] = const_cast<void *>(objs[i].data());
  }
};

// Bypasses insert(), so these rows must already stand in type order. Their null image makes data()
// and size() fall back to the library's own objects.
Table::Table() : impl_(std::make_unique<Impl>()) {
  impl_->objs.push_back({"AMERICAN", LXOTLANG, 1, nullptr, &lxdllan, LXDLAN_SIZE});
  impl_->objs.push_back({"AMERICA", LXOTTERR, 1, nullptr, &lxdlter, LXDTER_SIZE});
  impl_->objs.push_back({"US7ASCII", LXOTCS, 1, nullptr, &lxdlchr, LXDCHR_SIZE});
  impl_->rebuild();
}

// Defined here because destroying the unique_ptr needs the complete Impl.
Table::~Table() = default;

lxcshnd Table::add(const std::string &name, Bytes image) {
  if (name.empty() || name.size() >= img::kBeNameMax) return nullptr;
  if (image.size() < img::kHdrLen + 8) return nullptr;
  // The size recorded in the header must match exactly, so a truncated or padded image is refused.
  if (img::rd32(image.data() + img::kHdrSize) != image.size()) return nullptr;
  if (img::rd16(image.data() + img::kHdrType) != LXOTCS) return nullptr;
  uint16_t id = img::rd16(image.data() + img::kCsId);
  auto p = std::make_unique<Bytes>(std::move(image));
  lxcshnd h = p->data();
  for (Impl::Obj &o : impl_->objs)
    if (o.type == LXOTCS && same_name(o.name, name)) {
      // Replaces in place: the entry keeps its position and its stored spelling, while the id
      // comes from the new image.
      o.image = std::move(p);
      o.builtin = nullptr;
      o.id = id;
      impl_->rebuild();
      return h;
    }
  impl_->insert({name, LXOTCS, id, std::move(p), nullptr, 0});
  impl_->rebuild();
  return h;
}

// Unlike add(), takes the id from the caller and looks for no equal name, so a repeated name gets
// a second entry. Character sets are turned away here.
const void *Table::add_object(const std::string &name, uint16_t id, Bytes image) {
  if (name.empty() || name.size() >= img::kBeNameMax) return nullptr;
  if (image.size() < img::kHdrLen + 8) return nullptr;
  if (img::rd32(image.data() + img::kHdrSize) != image.size()) return nullptr;
  uint16_t type = img::rd16(image.data() + img::kHdrType);
  if (type == LXOTCS || type > 9) return nullptr;
  auto p = std::make_unique<Bytes>(std::move(image));
  const void *h = p->data();
  impl_->insert({name, type, id, std::move(p), nullptr, 0});
  impl_->rebuild();
  return h;
}

void **Table::slots() { return impl_->slots.data(); }

uint32_t Table::nslots() const { return uint32_t(impl_->slots.size()); }

void Table::init(lxglo *glo, uint32_t options) {
  lxlinit(glo, slots(), nslots(), nullptr, options);
}

// A copy of the built-in AMERICAN image with another id, name and
// abbreviation; languages take ids from 2 in the order they are added.
const void *Table::add_language(const std::string &name, const std::string &abbr) {
  if (name.empty() || name.size() >= img::kBeNameMax || name.size() >= img::kLanNameLen ||
      abbr.empty() || abbr.size() >= img::kLanAbbrLen)
    return nullptr;
  uint16_t id = 1;
  size_t at = 0;
  for (size_t i = 0; i < impl_->objs.size(); i++)
    if (impl_->objs[i].type == LXOTLANG) {
      if (same_name(impl_->objs[i].name, name)) return nullptr;
      // Ends as the highest language id in use, with at just behind the last language. With
      // AMERICAN alone that is id 1 and at 1, so the new language gets id 2.
      id = uint16_t(id < impl_->objs[i].id ? impl_->objs[i].id : id);
      at = i + 1;
    }
  auto p = std::make_unique<Bytes>(reinterpret_cast<const uint8_t *>(&lxdllan),
                                    reinterpret_cast<const uint8_t *>(&lxdllan) + LXDLAN_SIZE);
  Bytes &b = *p;
  ++id;
  b[img::kLanId] = uint8_t(id), b[img::kLanId + 1] = uint8_t(id >> 8);
  // Cleared first, or a shorter name would keep the old tail: THAI over AMERICAN would read
  // THAIICAN. The length checks above leave at least one zero behind the name.
  std::fill(b.begin() + img::kLanName, b.begin() + img::kLanName + img::kLanNameLen, 0);
  std::copy(name.begin(), name.end(), b.begin() + img::kLanName);
  std::fill(b.begin() + img::kLanAbbr, b.begin() + img::kLanAbbr + img::kLanAbbrLen, 0);
  std::copy(abbr.begin(), abbr.end(), b.begin() + img::kLanAbbr);
  const void *h = b.data();
  impl_->objs.insert(impl_->objs.begin() + at, {name, LXOTLANG, id, std::move(p), nullptr, 0});
  impl_->rebuild();
  return h;
}

}  // namespace tlwimg
