// message_text.h -- a whole message as a program prepared it: its header
// fields as they were written (folds kept) and its body, every line end made
// CR LF, so that the fields can be read, dropped or replaced one by one
// without touching the rest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mail {

struct RawField {
  std::string name;  // as written ("Subject")
  std::string text;  // the whole field, its folds and every line's CR LF kept
  // The value: after the colon, unfolded, blanks around it dropped.
  std::string value() const;
};

struct MessageText {
  std::vector<RawField> fields;
  std::string body;  // CR LF lines; empty when there is none
  // A line in the header that is no field (an mbox "From " line, text
  // without a blank line before it): the header ended there. 0 when none;
  // else its number from 1, for a message to the user.
  std::size_t header_ended_at = 0;

  // The first field of that name (any case), or nullptr.
  const RawField* find(std::string_view name) const;
  // Every field of that name.
  std::vector<const RawField*> all(std::string_view name) const;
  // Drops every field of that name; how many there were.
  std::size_t remove(std::string_view name);
  // The header, the blank line and the body.
  std::string bytes() const;
};

// Each LF without a CR before it gets one; a CR alone stays as it is.
std::string crlf_lines(std::string_view text);
// The lines of a CR LF body without their line ends; a last line without
// its end counts.
std::vector<std::string> body_lines(std::string_view body);

// Splits the message at its first blank line.
MessageText split_message(std::string_view bytes);

bool same_name(std::string_view a, std::string_view b);

}  // namespace mail
