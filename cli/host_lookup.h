// host_lookup.h -- whether a host can be found at all, so that `tegamix
// connect` can tell an unknown host from a refused connection.
#pragma once

bool host_resolves(const char* host);
