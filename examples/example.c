/* Shows what the library does: filled in as services arrive. */
#include <stdio.h>

#include "tlwlx.h"

int main(void) {
  /* The built-in locale: no data files needed. */
  lxglo glo;
  if (lxlinit(&glo, NULL, 0, NULL, 0) != 0) return 1;

  lxhnd hnd;
  if (!lxhLaToId("AMERICAN_AMERICA.US7ASCII", 0, &hnd, 0, &glo)) {
    fprintf(stderr, "no locale handle (status %u)\n", (unsigned)glo.status);
    return 1;
  }
  char abbr[100];
  if (!lxhlinfo(&hnd, 61, abbr, sizeof abbr, &glo)) return 1;
  printf("language abbreviation: %s\n", abbr);

  lxcshnd cs = lxhchtoid("US7ASCII", 8, &glo);
  if (!cs) return 1;
  /* The replacement character is the u16 at offset 0x6E of the set. */
  const unsigned char *img = (const unsigned char *)cs;
  unsigned repl = img[0x6E] | (unsigned)img[0x6F] << 8;
  printf("US7ASCII: id %u, replacement character 0x%04X '%c'\n",
         (unsigned)lxhh2ci(cs, &glo), repl, (int)(repl & 0xFF));
  return 0;
}
