/* A C program outside the tegamix tree, built against an installed tegamix:
 * a few calls whose results need no code page from the system. */
#include <stdio.h>
#include <string.h>

#include <tegamix.h>

/* Offers size - 1 bytes: the capacity of a buffer is its string's length. */
static char* room(char* buf, size_t size) {
  memset(buf, 'x', size - 1);
  buf[size - 1] = '\0';
  return buf;
}

int main(void) {
  char out[128];
  char back[128];
  char header[] = "Subject: =?ISO-2022-JP?B?GyRCJCIbKEI=?=";
  int failures = 0;

  if (strcmp(jis2shift("\x1b$B$\"\x1b(B", room(out, sizeof out)), "\x82\xa0") != 0) {
    puts("jis2shift gave the wrong bytes");
    ++failures;
  }
  subheader(header, room(out, sizeof out));
  if (strcmp(out, "Subject: \x82\xa0") != 0 || header[0] != '\0') {
    puts("subheader gave the wrong result");
    ++failures;
  }
  bencode("tegamix from C", room(out, sizeof out));
  if (strcmp(bdecode(out, room(back, sizeof back)), "tegamix from C") != 0) {
    puts("bencode and bdecode gave no round trip");
    ++failures;
  }
  puts(failures ? "tegamix consumer (C): FAILED" : "tegamix consumer (C): ok");
  return failures ? 1 : 0;
}
