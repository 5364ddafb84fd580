#include "binary_stdio.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

// Without this the C runtime would turn CR LF into LF and stop at 0x1A.
void use_binary_stdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}
