// mime.h -- the structure of an RFC 5322 message and its MIME parts.
//
// The walker splits a message into header fields and body and a multipart
// body into its parts, recursively, the way common mail software does:
// lines end at CR LF, LF or a lone CR; a boundary line is "--" boundary,
// optionally "--", spaces or tabs, and its line end; the line end before a
// boundary belongs to the boundary; a line that is a boundary of any
// enclosing multipart ends the parts inside it. Nothing is decoded here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mail/core/read_progress.h"

namespace mail {

struct Field {
  std::string name;   // as written
  std::string value;  // unfolded: line ends removed, leading blanks of the first line dropped
};

struct Param {
  std::string name;       // lower case, without the RFC 2231 "*" marks
  std::string value;      // unquoted; continuations joined (in %XX form when extended)
  bool extended = false;  // an RFC 2231 value: charset, then %XX escapes
  std::string charset;    // of an extended value, as written
};

struct Part {
  std::vector<Field> fields;
  std::string type = "text/plain";  // lower case, "type/subtype"
  std::vector<Param> type_params;
  std::string disposition;  // lower case, empty when none
  std::vector<Param> disposition_params;
  std::string encoding;     // lower case Content-Transfer-Encoding, "7bit" when none
  std::string_view body;    // the raw payload of a leaf part, in the message's own bytes
  std::vector<Part> parts;  // the parts of a multipart, or the one message in message/*
  bool container = false;   // parts holds the payload
  std::vector<std::string> defects;

  const Field* field(std::string_view name) const;  // the first of that name, any case
  const Param* param(std::string_view name) const;  // from Content-Type
  // A Content-Type parameter's bytes, an RFC 2231 value's escapes undone;
  // empty when there is none.
  std::string param_text(std::string_view name) const;
  std::string charset() const;  // lower case, empty when none
  // The attachment's name, raw: the filename of Content-Disposition or
  // else the name of Content-Type; nullptr when it has none.
  const Param* file_name() const;
};

// Parts nested deeper than this are taken as leaves, with a defect: a
// message may nest without end. Neither reading nor walking a message uses
// the stack for its depth. No part that walk() visits is deeper.
inline constexpr int max_depth = 2000;

// Parses a whole message, telling `progress` of each line passed. The parts'
// bodies lie in `raw`, not copied: it must outlive the result.
Part parse_message(std::string_view raw, const ReadProgress& progress = {});
// A temporary text would be gone before its parts are read.
Part parse_message(std::string&& raw, const ReadProgress& progress = {}) = delete;
inline Part parse_message(const char* raw) { return parse_message(std::string_view(raw)); }

// Parses the parameters after the first ";" of a structured field value;
// `kind` receives the lower-cased text before it (empty when the value
// starts with a parameter). Junk after a quoted value and unclosed quotes
// are told in `defects`. (Writing them is mail/compose/parameter_writing.h.)
std::vector<Param> parse_params(std::string_view value, std::string* kind,
                                std::vector<std::string>* defects = nullptr);

// A parameter's value as bytes: an RFC 2231 value's %XX escapes undone.
std::string param_bytes(const Param& p);

// Calls `visit` for every part in document order, the message first.
template <typename F>
void walk(const Part& part, F&& visit, int depth = 0) {
  std::vector<std::pair<const Part*, int>> todo{{&part, depth}};
  while (!todo.empty()) {
    const auto [p, d] = todo.back();
    todo.pop_back();
    visit(*p, d);
    for (auto c = p->parts.rbegin(); c != p->parts.rend(); ++c) todo.push_back({&*c, d + 1});
  }
}

}  // namespace mail
