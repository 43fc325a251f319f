/* Uses the installed library as a C program would: a global area over the
 * built-in locale objects, a locale handle, its language abbreviation and
 * a conversion. Exits 0 when every answer is the expected one. */
#include <stdio.h>
#include <string.h>

#include "tlwlxg.h"

static int fail(const char *what, unsigned status) {
  fprintf(stderr, "tlwconsumer: %s (status %u)\n", what, status);
  return 1;
}

int main(void) {
  lxglo glo;
  if (lxlinit(&glo, NULL, 0, NULL, 0) != 0) return fail("lxlinit", glo.status);
  lxhnd hnd;
  if (!lxhLaToId("AMERICAN_AMERICA.US7ASCII", 0, &hnd, 0, &glo))
    return fail("lxhLaToId", glo.status);
  char abbr[100];
  if (!lxhlinfo(&hnd, 61, abbr, sizeof abbr, &glo) || strcmp(abbr, "us") != 0)
    return fail("lxhlinfo", glo.status);

  lxcshnd ascii = lxhchtoid("US7ASCII", 8, &glo);
  if (!ascii || lxhci2h(1, &glo) != ascii) return fail("lxhchtoid", glo.status);
  const char text[] = "Hello, world";
  const size_t len = sizeof text - 1;
  /* Sized by the rule of tlwlxg.h: ratio times length plus the target's
   * character room (one byte for US7ASCII). */
  const size_t room = lxgratio(ascii, ascii, &glo) * len + 1;
  char out[64];
  if (room > sizeof out) return fail("lxgratio", glo.status);
  size_t n = lxgcnv(out, ascii, room, text, ascii, len, &glo);
  if (glo.status != 0 || n != len || memcmp(out, text, len) != 0)
    return fail("lxgcnv", glo.status);
  /* The installed data directory, found beside the installed library with
   * no variable set. */
  lxhnd de;
  if (!lxhLaToId("GERMAN_GERMANY.AL32UTF8", 0, &de, 0, &glo))
    return fail("no locale data beside the installed library", glo.status);
  printf("tlwconsumer: %s, \"%.*s\"\n", abbr, (int)n, out);
  return lxdunld(glo.loader, *glo.objref) == 0 ? 0 : fail("lxdunld", 24);
}
