// The locale layer's global re-entrant lock (process copy only; it does not
// exist in run mode 2). Its users test slx_sltscontext: null means no lock.
#ifndef TLW_NLS_ENV_LXLOCK_H
#define TLW_NLS_ENV_LXLOCK_H

#include <cstdint>

#include "tlwos.h"

extern "C" {
extern sltsctx slx_sltscontext;
extern sltsmx slx_global_lock;
extern sltstid slx_current_tid;
extern uint32_t slx_lock_count;
}

#endif
