// command_delivery.h -- a message handed to a program of the user's choice
// (procmail, maildrop, an MDA): the user's command line run through the
// system's shell (/bin/sh -c on POSIX systems, %COMSPEC% /c on Windows), the
// message on its standard input and nowhere else, its standard output going
// to standard error. The message counts as delivered only when the program
// exited 0 within its time; one that closes its input early has taken what
// it wanted, and its exit status still decides.
//
// The program runs in a process group (a job on Windows) of its own: a
// Ctrl-C at the terminal is the tool's to handle between messages, and a
// program that overruns its time is stopped with all it started.
//
//   CommandDelivery d;  d.begin(command, limit, error);
//   d.write(bytes, error); ...
//   d.commit(error);      // or d.abort()
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

class CommandDelivery {
 public:
  CommandDelivery() = default;
  ~CommandDelivery() { abort(); }
  CommandDelivery(const CommandDelivery&) = delete;
  CommandDelivery& operator=(const CommandDelivery&) = delete;

  // Starts the command; `limit` bounds its whole run from now.
  bool begin(const std::string& command, std::chrono::milliseconds limit, std::string& error);
  // Hands bytes to its standard input (none more once it closed it); false
  // when it ran out of time (it is then stopped) or the pipe failed.
  bool write(std::string_view bytes, std::string& error);
  // Ends its input and waits for it: true when it exited 0.
  bool commit(std::string& error);
  // Stops it, with all it started, and waits for it to end.
  void abort();

 private:
  std::string command_;
  std::chrono::steady_clock::time_point deadline_{};
  std::intptr_t process_ = -1;  // the process id, or its handle
  std::intptr_t input_ = -1;    // the write end of its standard input
  std::intptr_t job_ = -1;      // Windows: the job and its watchdog
  std::intptr_t watchdog_ = -1, stop_ = -1;
  bool timed_out_ = false;
  bool closed_ = false;  // it closed its input
};

}  // namespace mail
