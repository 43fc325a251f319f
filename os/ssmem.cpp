// Allocation wrappers. The library calls only the weak ss* names, so a host
// program that defines one replaces it for every allocation the library makes;
// the strong ss_mem_w* names stay reachable for a replacement to chain to.
#include <cstdlib>
#include <cstring>

#include "tlwos.h"

extern "C" {

void *ss_mem_wmalloc(size_t n) { return malloc(n); }
void *ss_mem_wcalloc(size_t count, size_t size) { return calloc(count, size); }
void *ss_mem_wrealloc(void *p, size_t n) { return realloc(p, n); }
void ss_mem_wfree(void *p) { free(p); }

// Goes through ssMemMalloc so that a replaced allocator also owns copies.
char *ss_mem_wstrdup(const char *s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char *d = static_cast<char *>(ssMemMalloc(n));
  if (d) memcpy(d, s, n);
  return d;
}

#define TLW_WEAK(name) __attribute__((weak, alias(#name)))

void *ssMemMalloc(size_t n) TLW_WEAK(ss_mem_wmalloc);
void *ssMemCalloc(size_t count, size_t size) TLW_WEAK(ss_mem_wcalloc);
void *ssMemRealloc(void *p, size_t n) TLW_WEAK(ss_mem_wrealloc);
void ssMemFree(void *p) TLW_WEAK(ss_mem_wfree);
char *ssMemStrdup(const char *s) TLW_WEAK(ss_mem_wstrdup);

}  // extern "C"
