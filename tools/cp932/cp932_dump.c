/* cp932_dump.c -- prints what the platform's code page 932 conversion does.
 *
 * Built with mingw-w64 and run under Wine with a Japanese locale (ANSI code
 * page 932). It asks the same services the Windows build uses, with the same
 * flags (none), for every single byte, every byte pair led by 0x81..0xFF and
 * every UTF-16 code unit, and prints one line per answer:
 *
 *   S bb uuuu...    ANSI byte bb alone -> UTF-16 units (without the NUL)
 *   P bbbb uuuu...  ANSI bytes bb bb -> UTF-16 units
 *   E uuuu bb...    UTF-16 unit uuuu alone -> ANSI bytes (without the NUL)
 *
 * It begins with where the answers come from, which the tables record:
 *
 *   # platform wine-8.0 (Debian 8.0~repack-4)    (Wine's build id, or Windows)
 *   # code page 932
 *
 * gen_tables.py turns this into the tables of the POSIX converter.
 */
#include <stdio.h>
#include <windows.h>

static int to_wide(const char* text, WCHAR* out, int capacity) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, out, capacity);
  return n > 0 && out[n - 1] == 0 ? n - 1 : n;
}

static void print_units(const WCHAR* units, int n) {
  for (int i = 0; i < n; ++i) printf(" %04X", (unsigned)units[i]);
  putchar('\n');
}

int main(void) {
  WCHAR units[8];
  char text[4];
  char bytes[8];

  if (GetACP() != 932) {
    fprintf(stderr, "ANSI code page is %u, not 932: run under a Japanese locale\n", GetACP());
    return 2;
  }
  /* Wine says which build it is through ntdll; Windows has no such export. */
  typedef const char*(__cdecl * build_id_fn)(void);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  build_id_fn build_id =
      ntdll ? (build_id_fn)(void*)GetProcAddress(ntdll, "wine_get_build_id") : NULL;
  printf("# platform %s\n", build_id ? build_id() : "Windows");
  printf("# code page %u\n", GetACP());

  for (int b = 1; b <= 0xFF; ++b) {
    text[0] = (char)b;
    text[1] = 0;
    printf("S %02X", b);
    print_units(units, to_wide(text, units, 8));
  }
  for (int lead = 0x81; lead <= 0xFF; ++lead) {
    for (int trail = 1; trail <= 0xFF; ++trail) {
      text[0] = (char)lead;
      text[1] = (char)trail;
      text[2] = 0;
      printf("P %02X%02X", lead, trail);
      print_units(units, to_wide(text, units, 8));
    }
  }
  for (unsigned u = 1; u <= 0xFFFF; ++u) {
    WCHAR in[2] = {(WCHAR)u, 0};
    int n = WideCharToMultiByte(CP_ACP, 0, in, -1, bytes, sizeof bytes, NULL, NULL);
    if (n > 0 && bytes[n - 1] == 0) --n;
    printf("E %04X", u);
    for (int i = 0; i < n; ++i) printf(" %02X", (unsigned char)bytes[i]);
    putchar('\n');
  }
  return 0;
}
