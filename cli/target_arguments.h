// target_arguments.h -- the HOST:PORT and --timeout SECONDS arguments that
// `tegamix connect` and `tegamix upload` share.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

// The host before the last colon of target and the port after it, 1 to
// 65535; false when target is no such text.
inline bool read_host_port(const char* target, std::string& host, int& port) {
  const char* colon = std::strrchr(target, ':');
  char* end = nullptr;
  const long number = colon ? std::strtol(colon + 1, &end, 10) : -1;
  if (!colon || colon == target || *end != '\0' || number < 1 || number > 65535) return false;
  host.assign(target, colon);
  port = static_cast<int>(number);
  return true;
}

// The seconds of --timeout, 30 to 300; false for any other value.
inline bool read_timeout(const char* text, int& seconds) {
  seconds = std::atoi(text);
  return seconds >= 30 && seconds <= 300;
}
