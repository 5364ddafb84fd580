// send_command.cpp -- tegamix send: a Japanese mail through SMTP.
#include <cstdio>

#include "commands.h"

namespace cli {

int send_main(int, char**) {
  std::fputs("tegamix send: not built yet\n", stderr);
  return 2;
}

}  // namespace cli
