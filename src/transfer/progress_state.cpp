// progress_state.cpp -- initial values, set by the loader's image: loading
// runs no code of ours.
#include "transfer/progress_state.h"

namespace tegamix {

constinit std::atomic<std::int32_t> progressactive{1};
constinit std::atomic<WindowHandle> progresswnd{0};
constinit std::atomic<WindowHandle> progressbar{0};

}  // namespace tegamix
