/*
 * Takes the process number from getpid and returns it as long.
 */
#include <unistd.h>

#include "support/process_id.h"

namespace tegamix_test {

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace tegamix_test
