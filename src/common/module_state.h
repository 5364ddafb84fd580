// module_state.h -- the state that outlives a call, and nothing else.
#pragma once

#include <atomic>
#include <cstdint>

namespace tegamix {

// Seconds that every readiness wait of the socket functions lasts: 60 when
// the library is loaded, 30 to 300 once a connection has set it. Each
// sending, receiving or upload call reads it once, at its start.
extern std::atomic<std::int32_t> iotimeout;

}  // namespace tegamix
