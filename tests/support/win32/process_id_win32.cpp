/*
 * Hands the tests the calling process's Win32 id.
 */
#include <windows.h>

#include "support/process_id.h"

namespace tegamix_test {

// Both types have 32 bits on Windows, so distinct ids stay distinct.
long process_id() { return static_cast<long>(GetCurrentProcessId()); }

}  // namespace tegamix_test
