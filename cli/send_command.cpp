// send_command.cpp -- tegamix send: a Japanese mail through an SMTP server.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "library.h"
#include "mail/compose.h"
#include "mail/cp932_forms.h"
#include "mail/user_text.h"
#include "mail/wire.h"
#include "platform.h"
#include "progress_display.h"

namespace cli {
namespace {

enum Status {
  sent = 0,
  usage_error = 1,
  local_error = 2,
  no_connection = 3,
  refused = 4,
  failed_for_now = 5,
  broken = 6
};

void usage(std::FILE* to) {
  std::fputs(
      "usage: tegamix send --smtp HOST:PORT --from ADDR --to ADDR [--to ADDR]...\n"
      "                    --subject TEXT [--body FILE] [--attach FILE]... [--base64]\n"
      "                    [--timeout SECONDS]\n"
      "\n"
      "Sends a Japanese mail through the SMTP server: the subject as ISO-2022-JP\n"
      "encoded words, the body as ISO-2022-JP text (base64 with --base64), each\n"
      "attachment as a base64 part named with RFC 2231 and an encoded word. Texts\n"
      "are UTF-8 on Linux and code page 932 on Windows; --body - reads standard\n"
      "input. The connection is plain SMTP: use a local relay or a TLS tunnel.\n"
      "\n"
      "exit status: 0 sent; 1 usage; 2 a file could not be read; 3 no connection;\n"
      "4 the server refused (5xx); 5 the server failed for now (4xx); 6 the\n"
      "conversation broke off (no reply in time, closed, or no SMTP reply).\n",
      to);
}

struct Reply {
  int code = 0;  // 0: no reply
  std::string text;
};

// A reply: lines "NNN-text" and a last line "NNN text", all of one code.
Reply read_reply(mail::Wire& wire) {
  Reply r;
  std::string line;
  for (;;) {
    if (!wire.read_line(line)) return Reply{};
    if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
        !std::isdigit(static_cast<unsigned char>(line[1])) ||
        !std::isdigit(static_cast<unsigned char>(line[2])) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      return Reply{-1, mail::printable(line)};
    const int code = std::stoi(line.substr(0, 3));
    if (r.code && code != r.code) return Reply{-1, mail::printable(line)};
    r.code = code;
    if (!r.text.empty()) r.text += " / ";
    r.text += mail::printable(line);
    if (line.size() == 3 || line[3] == ' ') return r;
  }
}

class Session {
 public:
  explicit Session(mail::Wire& w) : wire_(w) {}

  // Sends a command (or nothing) and wants a reply of class `want` (2 or
  // 3); reports and returns the status otherwise.
  int step(const std::string& command, int want, const std::string& what) {
    if (!command.empty() && !wire_.send_line(command)) return lost(what);
    const Reply r = read_reply(wire_);
    last_ = r.code;
    if (r.code == 0) return lost(what);
    if (r.code < 0) {
      std::fprintf(stderr, "tegamix send: %s: the server's answer is no SMTP reply: %s\n",
                   what.c_str(), r.text.c_str());
      return broken;
    }
    if (r.code / 100 == want) return sent;
    const char* kind = r.code / 100 == 5   ? "the server refused"
                       : r.code / 100 == 4 ? "the server failed for now"
                                           : "unexpected reply";
    std::fprintf(stderr, "tegamix send: %s: %s: %s\n", what.c_str(), kind, r.text.c_str());
    return r.code / 100 == 5 ? refused : r.code / 100 == 4 ? failed_for_now : broken;
  }
  int lost(const std::string& what) {
    std::fprintf(stderr,
                 "tegamix send: %s: the connection broke off (closed, or no reply in time)\n",
                 what.c_str());
    return broken;
  }
  int last_code() const { return last_; }

 private:
  mail::Wire& wire_;
  int last_ = 0;
};

bool read_input(const std::string& path, std::string& bytes) {
  if (path != "-") return platform::read_file(path, bytes);
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) bytes.append(chunk, got);
  return !std::ferror(stdin);
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of(platform::path_separator() == '\\' ? "\\/:" : "/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lines of user text to Shift_JIS, dot-stuffed for DATA (unless base64),
// joined with CR LF. A line that lost a character is named on stderr.
std::string body_text(const std::string& raw, bool utf8, bool stuff) {
  std::string out;
  std::size_t start = 0, number = 0;
  while (start < raw.size()) {
    std::size_t nl = raw.find('\n', start);
    std::size_t end = nl == std::string::npos ? raw.size() : nl;
    const std::size_t next = nl == std::string::npos ? raw.size() : nl + 1;
    if (end > start && raw[end - 1] == '\r') --end;
    ++number;
    bool lost = false;
    std::string line =
        mail::user_line_to_sjis(std::string_view(raw).substr(start, end - start), utf8, &lost);
    if (lost)
      std::fprintf(stderr,
                   "tegamix send: the body's line %zu holds a character that Shift_JIS cannot "
                   "represent; it is sent as \"?\" or its nearest form\n",
                   number);
    if (stuff && !line.empty() && line[0] == '.') line.insert(0, ".");
    out += line;
    out += "\r\n";
    start = next;
  }
  return out;
}

}  // namespace

int send_main(int argc, char** argv) {
  std::string server, from, subject, body_path;
  std::vector<std::string> to, attach;
  bool base64 = false;
  int timeout = 60;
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
      return sent;
    } else if (a == "--smtp" && value(server)) {
    } else if (a == "--from" && value(from)) {
    } else if (a == "--to" && value(v)) {
      to.push_back(v);
    } else if (a == "--subject" && value(subject)) {
    } else if (a == "--body" && value(body_path)) {
    } else if (a == "--attach" && value(v)) {
      attach.push_back(v);
    } else if (a == "--base64") {
      base64 = true;
    } else if (a == "--timeout" && value(v)) {
      timeout = std::atoi(v.c_str());
    } else {
      std::fprintf(stderr, "tegamix send: unknown option or missing value: %s\n", a.c_str());
      usage(stderr);
      return usage_error;
    }
  }
  std::string host;
  int port = 0;
  if (server.empty() || from.empty() || to.empty()) {
    std::fputs("tegamix send: --smtp, --from and --to are needed\n", stderr);
    usage(stderr);
    return usage_error;
  }
  if (!mail::split_host_port(server, host, port)) {
    std::fprintf(stderr, "tegamix send: --smtp wants HOST:PORT, not %s\n", server.c_str());
    return usage_error;
  }
  std::vector<std::string> addresses = to;
  addresses.push_back(from);
  for (const std::string& addr : addresses) {
    if (addr.find_first_of("\r\n<>") != std::string::npos) {
      std::fprintf(stderr, "tegamix send: an address holds a line end or angle brackets: %s\n",
                   mail::printable(addr).c_str());
      return usage_error;
    }
  }

  const bool utf8 = platform::terminal_is_utf8();
  std::string raw_body;
  if (!body_path.empty() && !read_input(body_path, raw_body)) {
    std::fprintf(stderr, "tegamix send: cannot read %s\n", body_path.c_str());
    return local_error;
  }
  if (raw_body.find('\0') != std::string::npos) {
    std::fputs("tegamix send: the body holds a NUL byte; attach such a file instead\n", stderr);
    return local_error;
  }
  struct File {
    std::string path, name_sjis, name_utf8;
    std::int64_t size;
  };
  std::vector<File> files;
  for (const std::string& path : attach) {
    const std::int64_t size = platform::file_size(path);
    if (size < 0 || platform::is_directory(path) || size > 0xFFFFFFFFll) {
      std::fprintf(stderr, "tegamix send: cannot read %s\n", path.c_str());
      return local_error;
    }
    const std::string name = base_name(path);
    files.push_back({path, utf8 ? lib::utf2shift(mail::to_cp932_forms(name)) : name,
                     utf8 ? name : lib::shift2utf(name), size});
  }
  bool lost = false;
  const std::string subject_sjis = mail::user_line_to_sjis(subject, utf8, &lost);
  if (lost)
    std::fputs(
        "tegamix send: the subject holds a character that Shift_JIS cannot represent; "
        "it is sent as \"?\" or its nearest form\n",
        stderr);
  const std::string body = body_text(raw_body, utf8, !base64);

  // The header fields, each line within 76 columns where the words allow.
  std::string head = "Date: " + platform::rfc5322_date() + "\r\nFrom: <" + from + ">\r\nTo: ";
  for (std::size_t i = 0; i < to.size(); ++i) head += (i ? ",\r\n <" : "<") + to[i] + ">";
  head += "\r\n" + mail::subject_field(subject_sjis);
  head += "Message-ID: " + mail::make_message_id(from) + "\r\nMIME-Version: 1.0\r\n";
  const std::string text_type =
      "Content-Type: text/plain; charset=ISO-2022-JP\r\n"
      "Content-Transfer-Encoding: " +
      std::string(base64 ? "base64" : "7bit") + "\r\n";
  const std::string boundary = mail::make_boundary();

  // The library's progress: a status line on a terminal, or its window.
  if (!files.empty()) show_upload_progress();
  mail::Wire wire;
  if (!wire.open(host, port, timeout)) {
    std::fprintf(stderr, "tegamix send: cannot connect to %s\n", server.c_str());
    return no_connection;
  }
  Session s(wire);
  int st;
  if ((st = s.step("", 2, "greeting")) != sent) return st;
  const std::string me = platform::host_name();
  st = s.step("EHLO " + me, 2, "EHLO");
  if (st != sent && s.last_code() >= 500 && s.last_code() <= 504)
    st = s.step("HELO " + me, 2, "HELO");
  if (st != sent) return st;
  if ((st = s.step("MAIL FROM:<" + from + ">", 2, "sender " + from)) != sent) return st;
  for (const std::string& r : to)
    if ((st = s.step("RCPT TO:<" + r + ">", 2, "recipient " + r)) != sent) return st;
  if ((st = s.step("DATA", 3, "DATA")) != sent) return st;

  bool ok = wire.send(head);
  if (files.empty()) {
    ok = ok && wire.send(text_type + "\r\n");
  } else {
    ok = ok && wire.send("Content-Type: multipart/mixed; boundary=\"" + boundary +
                         "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n\r\n--" +
                         boundary + "\r\n" + text_type + "\r\n");
  }
  if (base64) {
    ok = ok && (body.empty() || wire.send_base64(body)) && wire.send("\r\n");
  } else {
    ok = ok && wire.send(body);
  }
  for (const File& f : files) {
    const std::string part =
        "\r\n--" + boundary + "\r\nContent-Type: " + mail::content_type_for(f.name_utf8) +
        mail::encoded_word_param("name", f.name_sjis) +
        "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment" +
        mail::rfc2231_param("filename", f.name_utf8) + "\r\n\r\n";
    ok = ok && wire.send(part);
    // The upload's own progress is the library's to show; this names it.
    if (ok && platform::stderr_is_terminal())
      std::fprintf(stderr, "tegamix send: attaching %s (%lld bytes)\n", f.path.c_str(),
                   static_cast<long long>(f.size));
    if (ok && f.size > 0 && !wire.send_file_base64(f.path, static_cast<unsigned>(f.size))) {
      std::fprintf(stderr, "tegamix send: the upload of %s did not complete\n", f.path.c_str());
      return broken;
    }
    ok = ok && wire.send("\r\n");
  }
  if (!files.empty()) ok = ok && wire.send("--" + boundary + "--\r\n");
  if (!ok) return s.lost("sending the message");
  if ((st = s.step(".", 2, "the message")) != sent) return st;
  // The mail is accepted whatever QUIT gets.
  if (wire.send_line("QUIT")) read_reply(wire);
  std::fprintf(stderr, "tegamix send: sent to %zu recipient%s\n", to.size(),
               to.size() == 1 ? "" : "s");
  return sent;
}

}  // namespace cli
