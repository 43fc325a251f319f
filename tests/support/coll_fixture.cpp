/*
 * Sets up character sets and sorts for collation tests. World gathers the images, enters each in a
 * table and initialises its lxglo over the table's slots; hnd then turns names into the slot
 * numbers of a locale handle. The table entries point into the images, so World keeps both as
 * members.
 */
#include "support/coll_fixture.h"

#include <cstring>

namespace collfix {

Bytes charset(const std::string &name) {
  static const std::pair<const char *, uint16_t> kOwn[] = {
      {"AL32UTF8", 873}, {"UTF8", 871},        {"UTFE", 872},      {"GB18030", 854},
      {"AL16UTF16", 2000}, {"AL16UTF16LE", 2002}, {"UTF16", 1000}};
  for (const auto &[n, id] : kOwn)
    if (name == n) return tlwimg::owncodec(id);
  // Names handled by none of the cases above or below fall through to the charmap builder.
  if (name == "SHIFT_TEST") return tlwimg::shift_test_set();
  if (name == "US7ASCII") return lxfix::copy_image(&lxdlchr, LXDCHR_SIZE);
  return tlwimg::charmap(name);
}

World::World(const std::vector<std::string> &sets, std::vector<Sort> sorts, std::vector<Set> own) {
  std::vector<lxfix::Entry> entries;
  std::vector<Set> all;
  for (const std::string &s : sets) all.push_back({s, charset(s)});
  for (Set &s : own) all.push_back(std::move(s));
  for (Set &s : all) {
    // Each image sits in its own allocation, so b and the pointer entered below stay valid while
    // images_ grows.
    images_.push_back(std::make_unique<Bytes>(std::move(s.image)));
    const Bytes &b = *images_.back();
    // The id is read at 0x5C; an image of 0x60 bytes or fewer gets id 0.
    uint16_t id = b.size() > 0x60 ? lxfix::get16(b.data(), 0x5C) : 0;
    // An empty image still gets an entry, with a null pointer.
    entries.push_back({LXOTCS, id, s.name, b.empty() ? nullptr : b.data()});
  }
  for (Sort &s : sorts) {
    images_.push_back(std::make_unique<Bytes>(std::move(s.image)));
    const Bytes &b = *images_.back();
    entries.push_back({LXOTSORT, s.id, s.name, b.empty() ? nullptr : b.data()});
  }
  table_ = std::make_unique<lxfix::Table>(std::move(entries));
  lxlinit(&glo, table_->slots(), table_->nslots(), nullptr, 0);
}

uint16_t World::slot(const std::string &name) const { return uint16_t(table_->index(name)); }

lxhnd World::hnd(const std::string &set, const std::string &sort, uint32_t mods) const {
  lxhnd h;
  // Fields not set below must read as zero.
  std::memset(&h, 0, sizeof h);
  h.cs_slot = slot(set);
  // An empty sort name means slot 0 and skips the look-up.
  h.sort_slot = sort.empty() ? 0 : slot(sort);
  h.modifiers = mods;
  return h;
}

Bytes sort_of(const std::string &name, uint16_t id, uint32_t kind, std::vector<tlwimg::Key> l1,
              std::vector<tlwimg::Key> l2, uint8_t flags, uint16_t special) {
  tlwimg::SortSpec s;
  s.name = name;
  s.id = id;
  s.kind = kind;
  s.flags = flags;
  s.special = special;
  s.level1 = std::move(l1);
  s.level2 = std::move(l2);
  return tlwimg::sort_image(s);
}

}  // namespace collfix
