// module_state.cpp -- initial values, set by the loader's image: loading
// runs no code of ours.
#include "common/module_state.h"

namespace tegamix {

constinit std::atomic<std::int32_t> iotimeout{60};

}  // namespace tegamix
