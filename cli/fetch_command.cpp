// fetch_command.cpp -- tegamix fetch: a POP3 mailbox, stored into a Maildir
// and printed as decode prints.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "commands.h"
#include "mail/printer.h"
#include "mail/wire.h"
#include "output.h"
#include "platform.h"

namespace cli {
namespace {

enum Status {
  fetched = 0,
  usage_error = 1,
  local_error = 2,
  no_connection = 3,
  refused = 4,
  broken = 6
};

void usage(std::FILE* to) {
  std::fputs(
      "usage: tegamix fetch --pop3 HOST:PORT --user NAME [--password-file FILE]\n"
      "                     [--maildir DIR] [--delete] [--utf8|--sjis] [--timeout SECONDS]\n"
      "\n"
      "Retrieves the messages of a POP3 mailbox and prints them as tegamix decode\n"
      "does; with --maildir each is stored whole and unchanged into the Maildir DIR;\n"
      "with --delete each is deleted from the server once stored or printed. The\n"
      "password is the first line of --password-file, or else the environment\n"
      "variable TEGAMIX_PASSWORD; never a command-line argument. The connection is\n"
      "plain POP3: use a local server or a TLS tunnel.\n"
      "\n"
      "exit status: 0 fetched; 1 usage; 2 a file could not be read or written;\n"
      "3 no connection; 4 the server refused (the login or a command); 6 the\n"
      "conversation broke off (no reply in time, closed, or no POP3 reply).\n",
      to);
}

class Session {
 public:
  explicit Session(mail::Wire& w) : wire_(w) {}

  // Sends a command (or nothing) and wants "+OK"; `shown` is what the
  // messages call the command (never the password itself).
  int step(const std::string& command, const std::string& shown, std::string* reply = nullptr) {
    if (!command.empty() && !wire_.send_line(command)) return lost(shown);
    std::string line;
    if (!wire_.read_line(line)) return lost(shown);
    if (line.compare(0, 3, "+OK") == 0) {
      if (reply) *reply = line;
      return fetched;
    }
    if (line.compare(0, 4, "-ERR") == 0) {
      std::fprintf(stderr, "tegamix fetch: %s: the server refused: %s\n", shown.c_str(),
                   mail::printable(line).c_str());
      return refused;
    }
    std::fprintf(stderr, "tegamix fetch: %s: the server's answer is no POP3 reply: %s\n",
                 shown.c_str(), mail::printable(line).c_str());
    return broken;
  }
  int lost(const std::string& shown) {
    std::fprintf(stderr,
                 "tegamix fetch: %s: the connection broke off (closed, or no reply in time)\n",
                 shown.c_str());
    return broken;
  }
  // The lines of a multi-line answer up to ".", dot-unstuffed.
  int lines(std::vector<std::string>& out, const std::string& shown, std::size_t* bytes = nullptr) {
    std::string line;
    for (;;) {
      if (!wire_.read_line(line)) return lost(shown + " (or a line longer than 4000 bytes)");
      if (line == ".") return fetched;
      if (!line.empty() && line[0] == '.') line.erase(0, 1);
      if (bytes) *bytes += line.size() + 2;
      out.push_back(line);
    }
  }

 private:
  mail::Wire& wire_;
};

std::string first_line(const std::string& text) {
  std::size_t end = text.find_first_of("\r\n");
  return text.substr(0, end);
}

// A name for a new Maildir file: time, process, counter and host.
std::string maildir_name() {
  static unsigned counter = 0;
  std::string host;
  for (char c : platform::host_name()) host += (c == '/' || c == ':' || c == '\\') ? '_' : c;
  return std::to_string(static_cast<long long>(std::time(nullptr))) + ".P" +
         std::to_string(platform::process_id()) + "Q" + std::to_string(++counter) + "." + host;
}

bool store(const std::string& maildir, const std::string& message, std::string& error) {
  const char sep = platform::path_separator();
  for (const char* sub : {"", "tmp", "new", "cur"}) {
    const std::string d = *sub ? maildir + sep + sub : maildir;
    if (!platform::make_directory(d)) {
      error = "cannot create " + d;
      return false;
    }
  }
  // Written under tmp/ and moved into new/ when whole, as Maildir asks.
  const std::string name = maildir_name();
  const std::string temp = maildir + sep + "tmp" + sep + name;
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = "cannot create " + temp;
    return false;
  }
  const bool wrote = std::fwrite(message.data(), 1, message.size(), f) == message.size();
  if (std::fclose(f) != 0 || !wrote) {
    platform::remove_file(temp);
    error = "writing " + temp + " failed";
    return false;
  }
  if (!platform::rename_new(temp, maildir + sep + "new" + sep + name)) {
    platform::remove_file(temp);
    error = "cannot move the message into " + maildir + sep + "new";
    return false;
  }
  return true;
}

}  // namespace

int fetch_main(int argc, char** argv) {
  std::string server, user, password_file, maildir;
  bool remove = false;
  int timeout = 60;
  mail::PrintOptions options;
  options.utf8 = platform::terminal_is_utf8();
  options.who = "tegamix fetch";
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return fetched;
    } else if (a == "--pop3" && value(server)) {
    } else if (a == "--user" && value(user)) {
    } else if (a == "--password-file" && value(password_file)) {
    } else if (a == "--maildir" && value(maildir)) {
    } else if (a == "--delete") {
      remove = true;
    } else if (a == "--utf8") {
      options.utf8 = true;
    } else if (a == "--sjis") {
      options.utf8 = false;
    } else if (a == "--timeout" && value(v)) {
      timeout = std::atoi(v.c_str());
    } else if (a.compare(0, 10, "--password") == 0 || a == "-p") {
      std::fputs(
          "tegamix fetch: the password is never taken from the command line, where "
          "others can see it; use --password-file FILE or TEGAMIX_PASSWORD\n",
          stderr);
      return usage_error;
    } else {
      std::fprintf(stderr, "tegamix fetch: unknown option or missing value: %s\n", a.c_str());
      usage(stderr);
      return usage_error;
    }
  }
  std::string host;
  int port = 0;
  if (server.empty() || user.empty()) {
    std::fputs("tegamix fetch: --pop3 and --user are needed\n", stderr);
    usage(stderr);
    return usage_error;
  }
  if (!mail::split_host_port(server, host, port)) {
    std::fprintf(stderr, "tegamix fetch: --pop3 wants HOST:PORT, not %s\n", server.c_str());
    return usage_error;
  }
  std::string password;
  if (!password_file.empty()) {
    std::string text;
    if (!platform::read_file(password_file, text)) {
      std::fprintf(stderr, "tegamix fetch: cannot read %s\n", password_file.c_str());
      return local_error;
    }
    password = first_line(text);
  } else if (const char* env = std::getenv("TEGAMIX_PASSWORD")) {
    password = env;
  } else {
    std::fputs("tegamix fetch: no password: give --password-file FILE or set TEGAMIX_PASSWORD\n",
               stderr);
    return usage_error;
  }
  if (user.find_first_of("\r\n") != std::string::npos ||
      password.find_first_of("\r\n") != std::string::npos) {
    std::fputs("tegamix fetch: the user name or password holds a line end\n", stderr);
    return usage_error;
  }

  mail::Wire wire;
  if (!wire.open(host, port, timeout)) {
    std::fprintf(stderr, "tegamix fetch: cannot connect to %s\n", server.c_str());
    return no_connection;
  }
  Session s(wire);
  int st;
  if ((st = s.step("", "greeting")) != fetched) return st;
  if ((st = s.step("USER " + user, "USER " + user)) != fetched) return st;
  if ((st = s.step("PASS " + password, "the password")) != fetched) return st;
  std::vector<std::string> listing;
  if ((st = s.step("LIST", "LIST")) != fetched || (st = s.lines(listing, "LIST")) != fetched)
    return st;

  const bool progress = platform::stderr_is_terminal();
  Output out;
  mail::PrintReport report;
  std::size_t total_bytes = 0, count = 0;
  for (const std::string& entry : listing) {
    const std::string number = entry.substr(0, entry.find(' '));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
      std::fprintf(stderr, "tegamix fetch: LIST: a line that is no message number: %s\n",
                   mail::printable(entry).c_str());
      return broken;
    }
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    if ((st = s.step("RETR " + number, "RETR " + number)) != fetched ||
        (st = s.lines(lines, "RETR " + number, &bytes)) != fetched)
      return st;
    std::string message;
    message.reserve(bytes);
    for (const std::string& l : lines) {
      message += l;
      message += "\r\n";
    }
    ++count;
    total_bytes += message.size();
    if (!maildir.empty()) {
      std::string error;
      if (!store(maildir, message, error)) {
        std::fprintf(stderr, "tegamix fetch: message %s: %s\n", number.c_str(), error.c_str());
        return local_error;
      }
    }
    mail::print_message(message, server + " #" + number, options, out, report);
    if (remove && (st = s.step("DELE " + number, "DELE " + number)) != fetched) return st;
    if (progress) {
      out.flush();
      std::fprintf(stderr, "\rtegamix fetch: %zu of %zu messages, %zu bytes", count, listing.size(),
                   total_bytes);
      if (count == listing.size()) std::fputs("\n", stderr);
    }
  }
  s.step("QUIT", "QUIT");
  if (!out.finish("tegamix fetch")) return local_error;
  return fetched;
}

}  // namespace cli
