// fetch_command.cpp -- tegamix fetch: mail from a POP3 server.
#include <cstdio>

#include "commands.h"

namespace cli {

int fetch_main(int, char**) {
  std::fputs("tegamix fetch: not built yet\n", stderr);
  return 2;
}

}  // namespace cli
