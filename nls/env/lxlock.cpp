// Creation of the locale layer's global lock.
#include "nls/env/lxlock.h"

#include <cstring>

#include "tlwlx.h"

extern "C" {

sltsctx slx_sltscontext;
sltsmx slx_global_lock;
sltstid slx_current_tid;
uint32_t slx_lock_count;

TLW_API int slxmxinit(void) {
  if (slts_runmode == 2) return 0;  // no global lock per thread
  sltsctx ctx = sltsini();
  slx_sltscontext = ctx;
  if (!ctx) return 0;
  std::memset(&slx_global_lock, 0, sizeof slx_global_lock);
  if (sltsmxi(ctx, &slx_global_lock) != 0) {
    // The context is gone: clear it so that no user takes a lock that does
    // not exist, and report the failure even when ending succeeded.
    int rc = sltster(ctx);
    slx_sltscontext = nullptr;
    return rc != 0 ? rc : 1;
  }
  sltstidinit(ctx, &slx_current_tid);
  sltstan(ctx, &slx_current_tid);
  slx_lock_count = 0;
  return 0;
}

}  // extern "C"
