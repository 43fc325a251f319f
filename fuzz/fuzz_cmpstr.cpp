// Fuzz target for the comparison dispatcher: random byte strings in random
// character sets under random collations (binary, _CI, _AI, the UCA root
// with parameters, the generated monolingual sorts, a multi-level sort,
// special sorts of every index, and slots that hold no usable sort).
//
// Input: a set byte, a collation byte, a flags byte, a split byte, then
// the bytes of both strings. Each string is an exact heap block with a NUL
// after it, so a read past the string (or, by the NUL-terminated compare,
// past its NUL) is a sanitizer report. Checked: a string equals itself,
// and swapping the strings flips the sign.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imgbuild/tlwimg.h"
#include "tlwlxc.h"

namespace {

struct Pool {
  tlwimg::Table table;
  lxglo glo;
  std::vector<uint16_t> sets;   // slots of the sets
  std::vector<uint32_t> colls;  // internal collations
};

Pool *g_pool = nullptr;

uint16_t slot_of(Pool *p, const char *name) {
  int err = 1;
  uint32_t i = lxpbget(name, std::strlen(name), p->table.slots(), &err);
  return err ? 0 : uint16_t(i);
}

Pool *pool() {
  if (g_pool) return g_pool;
  auto *p = new Pool;
  const char *own[] = {"AL32UTF8", "UTF8", "UTFE", "GB18030", "AL16UTF16", "AL16UTF16LE"};
  const uint16_t ids[] = {873, 871, 872, 854, 2000, 2002};
  for (int i = 0; i < 6; ++i) p->table.add(own[i], tlwimg::owncodec(ids[i]));
  for (const char *cm : {"ISO-8859-1", "ISO-8859-5", "SHIFT_JIS", "EUC-KR", "IBM037"})
    p->table.add(cm, tlwimg::charmap(cm));
  p->table.add("SHIFT_TEST", tlwimg::shift_test_set());
  tlwimg::add_sorts(p->table);
  tlwimg::SortSpec ml;
  ml.name = "MULTI";
  ml.id = 40;
  ml.kind = 0x40000000u;
  p->table.add_object(ml.name, ml.id, tlwimg::sort_image(ml));
  for (uint16_t k = 0; k <= 11; ++k) {
    tlwimg::SortSpec s;
    s.name = "SPECIAL" + std::to_string(k);
    s.id = uint16_t(50 + k);
    s.flags = 0x20;
    s.special = k;
    p->table.add_object(s.name, s.id, tlwimg::sort_image(s));
  }
  p->table.init(&p->glo);
  for (const char *n : {"US7ASCII", "AL32UTF8", "UTF8", "UTFE", "GB18030", "AL16UTF16",
                        "AL16UTF16LE", "ISO-8859-1", "ISO-8859-5", "SHIFT_JIS", "EUC-KR",
                        "IBM037", "SHIFT_TEST"})
    p->sets.push_back(slot_of(p, n));
  p->sets.push_back(0);  // no set
  for (uint32_t m : {0u, 0x10000u, 0x20000u}) p->colls.push_back(m);
  for (const tlwimg::SortDef &d : tlwimg::sort_defs()) {
    uint32_t s = slot_of(p, d.name);
    for (uint32_t m : {0u, 0x10000u, 0x20000u, 0x80000u, 0x100000u | 0x400000u, 0x200000u})
      p->colls.push_back(s | m);
  }
  p->colls.push_back(slot_of(p, "MULTI"));
  for (int k = 0; k <= 11; ++k) p->colls.push_back(slot_of(p, ("SPECIAL" + std::to_string(k)).c_str()));
  p->colls.push_back(slot_of(p, "AL32UTF8"));  // a set, not a sort
  p->colls.push_back(0x3FFE);                  // past the table
  p->colls.push_back(0x40000);                 // binary with a modifier no name has
  g_pool = p;
  return p;
}

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Pool *p = pool();
  FuzzedDataProvider in(data, size);
  uint16_t set = p->sets[in.ConsumeIntegralInRange<size_t>(0, p->sets.size() - 1)];
  uint32_t icoll = p->colls[in.ConsumeIntegralInRange<size_t>(0, p->colls.size() - 1)];
  static const uint32_t kFlags[] = {0, 0x2, 0x12, 0x10000002, 0x10000012, 0x10};
  uint32_t flags = kFlags[in.ConsumeIntegralInRange<size_t>(0, 5)];
  size_t split = in.ConsumeIntegral<uint8_t>();
  std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
  if (split > rest.size()) split = rest.size();
  // Exact blocks, each with its terminating NUL.
  std::vector<uint8_t> a(rest.begin(), rest.begin() + long(split)), b(rest.begin() + long(split), rest.end());
  a.push_back(0);
  b.push_back(0);
  lxhnd h;
  std::memset(&h, 0, sizeof h);
  h.cs_slot = set;
  const size_t na = a.size() - 1, nb = b.size() - 1;
  int ab = lxpCmpStr(a.data(), b.data(), na, nb, flags, &h, icoll, &p->glo);
  int ba = lxpCmpStr(b.data(), a.data(), nb, na, flags, &h, icoll, &p->glo);
  int aa = lxpCmpStr(a.data(), a.data(), na, na, flags, &h, icoll, &p->glo);
  if (sign(ab) != -sign(ba) || aa != 0) {
    std::fprintf(stderr, "set slot %u collation 0x%x flags 0x%x: ab %d ba %d aa %d\n", set,
                 icoll, flags, ab, ba, aa);
    std::abort();
  }
  return 0;
}
