/*
 * Turns raw 8-bit text in a message without MIME labels into labelled MIME. label_unlabelled_text
 * makes one guess at the charset for the whole message, converts the 8-bit fields and the body to
 * UTF-8, and settles on one target charset before it rewrites anything. Then encode_field_text
 * writes the fields as encoded words, the body is encoded, and the MIME fields are appended.
 * encode_field_text expects its value in UTF-8 already and does not look at the labels, so it can
 * be used apart from the rest.
 */
#include "mail/compose/unlabelled_text.h"

#include "mail/compose/address_list.h"
#include "mail/compose/body_encoding.h"
#include "mail/compose/header_field.h"
#include "mail/compose/mailbox.h"
#include "mail/compose/message_text.h"
#include "mail/core/library.h"
#include "mail/text/charset_convert.h"
#include "mail/text/japanese_text.h"
#include "mail/text/text_charset.h"
#include "mail/text/user_charset.h"

namespace mail {
namespace {

bool eight_bit(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

std::string to_utf8(std::string_view bytes, JapaneseGuess guess) {
  switch (guess) {
    case JapaneseGuess::utf8:
      return std::string(bytes);
    case JapaneseGuess::sjis:
      return sjis_to_utf8(bytes);
    case JapaneseGuess::euc_jp:
      return convert_to_utf8(bytes, "EUC-JP").utf8;
    case JapaneseGuess::none:
      break;
  }
  return text_to_utf8(bytes, "").utf8;
}

WordText words_for(const std::string& utf8, bool iso2022jp) {
  WordText t{{}, WordText::Charset::iso2022jp};
  // The choice is made for each text by itself: one that has no JIS form falls back to UTF-8 even
  // when ISO-2022-JP is allowed.
  if (iso2022jp && jis_form({utf8, UserCharset::utf8}, t.bytes)) return t;
  return {utf8, WordText::Charset::utf8};
}

// The elements of an address list, split at the commas outside quotes,
// comments and angle brackets.
std::vector<std::string> list_elements(std::string_view value) {
  // Commas split only at the top level: `"x, y" <a>, b` gives `"x, y" <a>` and ` b`. Comments
  // nest, so they need a depth, while quotes and angle brackets need only a flag. An empty value
  // gives one empty element.
  std::vector<std::string> out(1);
  int depth = 0;
  bool quoted = false, angle = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && (quoted || depth) && i + 1 < value.size()) {
      out.back() += c;
      out.back() += value[++i];
      continue;
    }
    if (c == '"' && !depth)
      quoted = !quoted;
    else if (!quoted && c == '(')
      ++depth;
    else if (!quoted && c == ')' && depth)
      --depth;
    else if (!quoted && !depth && c == '<')
      angle = true;
    else if (!quoted && !depth && c == '>')
      angle = false;
    if (c == ',' && !quoted && !depth && !angle)
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

}  // namespace

bool carries_mime(const MessageText& m) {
  return m.find("MIME-Version") != nullptr || m.find("Content-Type") != nullptr;
}

bool address_field_name(std::string_view name) {
  if (name.size() > 7 && same_name(name.substr(0, 7), "Resent-")) name.remove_prefix(7);
  for (const char* n : {"From", "To", "Cc", "Bcc", "Reply-To", "Sender"})
    if (same_name(name, n)) return true;
  return false;
}

bool encode_field_text(RawField& field, const std::string& utf8_value, bool iso2022jp) {
  if (!address_field_name(field.name)) {
    field.text = unstructured_field(field.name, words_for(utf8_value, iso2022jp));
    return true;
  }
  // All addresses are checked before anything is written, so that false leaves the field
  // unchanged.
  for (const ListedAddress& a : listed_addresses(utf8_value))
    if (!a.ascii) return false;
  std::vector<Mailbox> boxes;
  std::vector<WordText> names;
  for (const std::string& element : list_elements(utf8_value)) {
    // Empty elements, as from a doubled or trailing comma, are skipped rather than failing to
    // parse.
    if (element.find_first_not_of(" \t") == std::string::npos) continue;
    Mailbox m;
    std::string why;
    if (!parse_mailbox(element, m, why)) {
      // A group, or a display name with quotes of its own: the field's text
      // as words is still readable, and its addresses stay as they were.
      field.text = unstructured_field(field.name, words_for(utf8_value, iso2022jp));
      return true;
    }
    // names and boxes run in parallel, one entry per mailbox in each. The display name is read
    // first because the next line moves m away.
    names.push_back(words_for(m.display, iso2022jp));
    boxes.push_back(std::move(m));
  }
  field.text = address_field(field.name, boxes, names);
  return true;
}

bool label_unlabelled_text(MessageText& m, std::vector<std::string>& warnings) {
  if (carries_mime(m)) return false;
  std::string all;
  std::vector<std::size_t> eight_bit_fields;
  for (std::size_t i = 0; i < m.fields.size(); ++i)
    if (eight_bit(m.fields[i].text)) {
      eight_bit_fields.push_back(i);
      // The 8-bit fields and the body are guessed at together, so a short subject, which alone
      // could fit several charsets, is read in the light of the longer text.
      all += m.fields[i].value() + "\n";
    }
  const bool body_8bit = eight_bit(m.body);
  if (eight_bit_fields.empty() && !body_8bit) return false;
  all += m.body;
  const JapaneseGuess guess = guess_japanese(all);

  // ISO-2022-JP when every 8-bit text has a JIS X 0208 form.
  std::vector<std::string> values;
  // One text without a JIS form turns the whole message to UTF-8. Once jis is false the tests are
  // skipped, but the conversions to UTF-8 go on, as their results are used below.
  bool jis = true;
  std::string sjis;
  for (std::size_t i : eight_bit_fields) {
    values.push_back(to_utf8(m.fields[i].value(), guess));
    jis = jis && jis_form({values.back(), UserCharset::utf8}, sjis);
  }
  std::vector<std::string> lines;
  if (body_8bit) {
    for (const std::string& raw : body_lines(m.body)) {
      lines.push_back(to_utf8(raw, guess));
      jis = jis && jis_form({lines.back(), UserCharset::utf8}, sjis);
    }
  }

  std::string names;
  for (std::size_t k = 0; k < eight_bit_fields.size(); ++k) {
    // values[k] belongs to the field at eight_bit_fields[k]; a field that is refused keeps its raw
    // bytes and is left out of the names in the warning.
    RawField& f = m.fields[eight_bit_fields[k]];
    if (!encode_field_text(f, values[k], jis)) {
      warnings.push_back("the " + f.name +
                         " field names an address that is not ASCII: it is kept as it is");
      continue;
    }
    names += (names.empty() ? "" : ", ") + f.name;
  }
  std::string charset = jis ? "ISO-2022-JP" : "UTF-8";
  std::string encoding = "7bit";
  if (body_8bit) {
    if (jis)
      for (std::string& l : lines) {
        // This cannot fail here, since jis is true only if each line passed the same conversion
        // above. The Shift_JIS form is the step between UTF-8 and ISO-2022-JP.
        jis_form({l, UserCharset::utf8}, sjis);
        l = lib::shift2jis(sjis);
      }
    const EncodedBody encoded = encode_body(lines, true, false);
    m.body = encoded.text;
    // Here only header fields had 8-bit bytes, and the body stays as it is under "7bit". ESC "$"
    // opens a double-byte set in ISO-2022-JP, so a body that holds it must not be labelled
    // US-ASCII.
    encoding = encoding_name(encoded.encoding);
  } else if (m.body.find("\x1B$") == std::string::npos) {
    charset = "US-ASCII";
  } else {
    charset = "ISO-2022-JP";
  }
  m.fields.push_back({"MIME-Version", "MIME-Version: 1.0\r\n"});
  m.fields.push_back({"Content-Type", "Content-Type: text/plain; charset=" + charset + "\r\n"});
  m.fields.push_back(
      {"Content-Transfer-Encoding", "Content-Transfer-Encoding: " + encoding + "\r\n"});

  std::string what = "the message holds 8-bit text without MIME labels";
  what += guess == JapaneseGuess::none ? std::string(" in no charset that it reads cleanly in")
                                       : std::string(" (read as ") + guess_name(guess) + ")";
  what += ": it goes out as MIME,";
  if (!names.empty())
    what += " " + names + " as " + (jis ? "ISO-2022-JP" : "UTF-8") + " encoded words,";
  if (body_8bit) what += " the body as " + charset + " " + encoding + ",";
  what += " with MIME-Version and Content-Type " + std::string("text/plain; charset=") + charset +
          " added";
  if (guess == JapaneseGuess::none) what += "; bytes that are no character became U+FFFD";
  warnings.push_back(what);
  return true;
}

}  // namespace mail
