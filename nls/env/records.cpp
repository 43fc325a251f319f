// Layout checks of the caller-owned records of the locale layer.
#include <cstddef>

#include "tlwlx.h"

// Compile-time checks only, with no run-time code: they stop the build when a field of a
// caller-owned record moves or a record changes size, since callers supply that memory.
static_assert(offsetof(lxglo, objref) == 0);
static_assert(offsetof(lxglo, loader) == 8);
static_assert(offsetof(lxglo, consumed) == 16);
static_assert(offsetof(lxglo, units16) == 24);
static_assert(offsetof(lxglo, chars) == 32);
static_assert(offsetof(lxglo, status) == 40);
static_assert(offsetof(lxglo, options) == 44);
static_assert(offsetof(lxglo, warning) == 46);
static_assert(offsetof(lxglo, src_shift) == 48);
static_assert(offsetof(lxglo, dst_shift) == 49);
static_assert(offsetof(lxglo, held_n) == 50);
static_assert(offsetof(lxglo, carried_n) == 51);
// Neighbouring offsets also bound the field between them: held runs from 52 to at most 58, so six
// bytes, and carried likewise from 58 to 64.
static_assert(offsetof(lxglo, held) == 52);
static_assert(offsetof(lxglo, carried) == 58);
static_assert(offsetof(lxglo, src_class) == 64);
static_assert(offsetof(lxglo, dst_class) == 65);
static_assert(offsetof(lxglo, route) == 66);
static_assert(offsetof(lxglo, objslots) == 68);
static_assert(offsetof(lxglo, objcell) == 72);
static_assert(sizeof(lxglo) == 256);

static_assert(offsetof(lxhnd, flags) == 0);
static_assert(offsetof(lxhnd, modifiers) == 4);
static_assert(offsetof(lxhnd, cs_slot) == 8);
static_assert(offsetof(lxhnd, sort_slot) == 10);
static_assert(offsetof(lxhnd, cal_index) == 12);
// An upper bound, not an exact size: the handle may grow to 568 bytes, but beyond that it would
// overrun the caller's storage.
static_assert(sizeof(lxhnd) <= 568, "callers give a handle 568 bytes");

static_assert(sizeof(lxldent) == 16);
static_assert(sizeof(lxdimglan) == LXDLAN_SIZE && alignof(lxdimglan) == 8);
static_assert(sizeof(lxdimgter) == LXDTER_SIZE);
static_assert(sizeof(lxdimgchr) == LXDCHR_SIZE);
static_assert(sizeof(lxdimgbot) == LXDBOT_SIZE);
