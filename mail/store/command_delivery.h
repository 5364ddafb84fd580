// command_delivery.h -- a message handed to a program of the user's choice
// (procmail, maildrop, an MDA): the user's command line run through the
// system's shell (/bin/sh -c on POSIX systems, %COMSPEC% /c on Windows), the
// message on its standard input and nowhere else, its standard output going
// to standard error. The message counts as delivered only when the program
// exited 0 within its time.
//
// The message is written whole into a spool file first, and the program
// reads that file: a fetch that is stopped mid-message never hands the
// program a message cut short (which, at the end of a pipe, it could not
// tell from a whole one). The program runs in a process group (a job on
// Windows) of its own: a Ctrl-C at the terminal is the tool's to handle
// between messages, and a program that overruns its time is stopped with
// all it started.
//
//   CommandDelivery d;  d.begin(command, limit, spool, error);
//   d.write(bytes, error); ...
//   d.commit(error);      // runs it; or d.abort()
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "mail/store/folder.h"

namespace mail {

class CommandDelivery {
 public:
  CommandDelivery() = default;
  ~CommandDelivery() { abort(); }
  CommandDelivery(const CommandDelivery&) = delete;
  CommandDelivery& operator=(const CommandDelivery&) = delete;

  // A message for `command` begins, spooled in `spool` (which must outlive
  // it); `limit` bounds the command's run.
  bool begin(const std::string& command, std::chrono::milliseconds limit,
             const platform::Folder& spool, std::string& error);
  bool write(std::string_view bytes, std::string& error);
  // Runs the command on the message and waits for it: true when it exited 0.
  // The spool file goes either way.
  bool commit(std::string& error);
  // Gives the message up; the command never runs.
  void abort();

 private:
  const platform::Folder* spool_ = nullptr;
  platform::NewFile file_;
  std::string command_;
  std::chrono::milliseconds limit_{0};
  bool active_ = false;
};

namespace platform {
// Runs `command` through the shell with its standard input read from the
// file `input` and its standard output on standard error; true when it
// exited 0 within `limit`, else false with `error` saying how it ended (a
// command past its time is stopped with all it started).
bool run_command(const std::string& command, const std::string& input,
                 std::chrono::milliseconds limit, std::string& error);
}  // namespace platform

}  // namespace mail
