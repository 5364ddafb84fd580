/* The public header compiles as C, and its functions can be called from C. */
#include <stdio.h>
#include <string.h>

#include "tegamix.h"

int main(void) {
  char text[] = "\x1b$B$\"\x1b(B";
  char out[] = "xxxxxxxx";
  if (strcmp(jis2shift(text, out), "\x82\xa0") != 0) {
    puts("jis2shift from C gave the wrong bytes");
    return 1;
  }
  puts("ok");
  return 0;
}
