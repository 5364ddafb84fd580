/*
 * Readies a finished message for sending in two steps. prepare_message runs once: it splits the
 * bytes, settles sender and recipients, adds a From field if there is none and drops Bcc.
 * outgoing_for then runs for a given server on a copy of that result, folding long header lines
 * and encoding header text the server cannot take, so one Prepared can serve several servers in
 * turn.
 */
#include "mail/compose/prepared_message.h"

#include <algorithm>

#include "mail/compose/transport_fit.h"
#include "mail/compose/unlabelled_text.h"
#include "mail/text/japanese_text.h"
#include "mail/text/text_charset.h"

namespace mail {
namespace {

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first entry for an address wins, with its ascii flag. Addresses are compared byte for byte,
// so two that differ only in case both stay.
void add_recipient(std::vector<ListedAddress>& list, ListedAddress a) {
  for (const ListedAddress& l : list)
    if (l.address == a.address) return;
  list.push_back(std::move(a));
}

// The one address of a field, when it names exactly one.
std::string single_address(const MessageText& m, std::string_view name) {
  const RawField* f = m.find(name);
  if (!f) return {};
  const std::vector<ListedAddress> a = listed_addresses(f->value());
  return a.size() == 1 ? a[0].address : std::string();
}

// Folds a header line over 998 octets at its last blank that allows it;
// false when one cannot be folded.
bool fold_long_lines(RawField& field) {
  constexpr std::size_t limit = 998;
  const std::string& t = field.text;
  std::string out;
  out.reserve(t.size() + 2);
  std::size_t start = 0;
  while (start < t.size()) {
    std::size_t end = t.find("\r\n", start);
    end = end == std::string::npos ? t.size() : end;
    std::string line = t.substr(start, end - start);
    while (line.size() > limit) {
      // The blank may sit at index 998, which leaves exactly 998 octets before the cut. It moves
      // to the start of the next line, where it marks the line as a continuation.
      std::size_t blank = line.find_last_of(" \t", limit);
      // In "Subject: xxx" the blank after the colon is at 8, the name's length plus one; a cut
      // there would leave a line with no value. The same bound refuses the leading blank of a
      // continuation, where a cut at 0 would take nothing off and the loop would not end.
      if (blank == std::string::npos || blank <= field.name.size() + 1) return false;
      out += line.substr(0, blank) + "\r\n";
      line = line.substr(blank);
    }
    out += line + "\r\n";
    start = end + 2;
  }
  // Assigned only when every line fits, so a refused field keeps its text.
  field.text = std::move(out);
  return true;
}

}  // namespace

bool prepare_message(std::string_view bytes, const PreparedOptions& o, Prepared& out,
                     std::string& error) {
  out = Prepared{};
  out.message = split_message(bytes);
  MessageText& m = out.message;
  if (m.fields.empty()) {
    error = "the message has no header (its first line is no header field)";
    return false;
  }
  if (m.header_ended_at)
    out.warnings.push_back("line " + std::to_string(m.header_ended_at) +
                           " of the header is no header field: the header ends before it");

  out.sender = o.sender;
  if (out.sender.empty()) out.sender = single_address(m, "From");
  if (out.sender.empty()) out.sender = single_address(m, "Sender");
  // The last resort serves only a message without From. A From that names two addresses, with no
  // usable Sender, is an error instead, since no single sender can be picked from it.
  if (out.sender.empty() && !m.find("From")) out.sender = o.last_sender;
  if (out.sender.empty()) {
    error = m.find("From")
                ? "the message's From names no single address: give the sender with --from"
                : "the message has no From: give the sender with --from";
    return false;
  }
  if (!m.find("From")) {
    std::string name = o.full_name;
    // "Mail Robot" goes bare before the address; "cron.daily" goes in quotes, because a dot is not
    // allowed in a bare name.
    const bool plain =
        !name.empty() && ascii(name) && name.find_first_of("\"\\()<>,;:@[].") == std::string::npos;
    std::string from = name.empty() ? out.sender
                       : plain      ? name + " <" + out.sender + ">"
                                    : "\"" + name + "\" <" + out.sender + ">";
    if (!ascii(name) && !name.empty()) from = name + " <" + out.sender + ">";
    m.fields.insert(m.fields.begin(), {"From", "From: " + from + "\r\n"});
  }

  // Addresses from the options come first, then those of To, Cc and Bcc in that order. Bcc has to
  // be read here, before the field is removed below.
  for (const std::string& r : o.recipients) add_recipient(out.recipients, {r, ascii(r)});
  if (o.recipients_from_fields)
    for (const char* name : {"To", "Cc", "Bcc"})
      for (const RawField* f : m.all(name))
        for (ListedAddress& a : listed_addresses(f->value()))
          add_recipient(out.recipients, std::move(a));
  if (out.recipients.empty()) {
    error = o.recipients_from_fields
                ? "the message's To, Cc and Bcc name no recipient"
                : "no recipient: give --to, or -t to read them from the message";
    return false;
  }
  // Those in Bcc are told by the envelope alone.
  m.remove("Bcc");
  label_unlabelled_text(m, out.warnings);
  return true;
}

bool outgoing_for(const Prepared& p, const ServerExtensions& server, Outgoing& out,
                  std::string& error) {
  // The copy keeps the changes made for one server out of `p`.
  MessageText m = p.message;
  out.warnings.clear();
  fit_for_transport(m, server.eight_bit_mime, out.warnings);

  // One address outside ASCII, sender or recipient, is enough to need SMTPUTF8; rewriting header
  // fields cannot help there, so the check comes before them.
  bool utf8_needed = !ascii(p.sender);
  for (const ListedAddress& r : p.recipients) utf8_needed = utf8_needed || !r.ascii;
  if (utf8_needed && !server.smtputf8) {
    error = "an address of the envelope is not ASCII, and the server does not take SMTPUTF8";
    return false;
  }
  std::string encoded;
  for (RawField& f : m.fields) {
    if (!fold_long_lines(f)) {
      error = "the " + f.name + " field has a line over 998 octets without a blank to fold it at";
      return false;
    }
    if (ascii(f.text)) continue;
    // Raw text stays only if it is valid UTF-8 and the server takes it; the message then has to be
    // sent with SMTPUTF8 even when every envelope address is ASCII.
    if (server.smtputf8 && valid_utf8(f.text)) {
      utf8_needed = true;
      continue;
    }
    // A server without SMTPUTF8 takes no 8-bit header: the text as words.
    if (!encode_field_text(f, repaired_utf8(text_to_utf8(f.value(), "").utf8), false)) {
      error = "the " + f.name +
              " field names an address that is not ASCII, and the server does not take SMTPUTF8";
      return false;
    }
    encoded += (encoded.empty() ? "" : ", ") + f.name;
  }
  if (!encoded.empty())
    out.warnings.push_back("the server does not take 8-bit header text (no SMTPUTF8): " + encoded +
                           " go out as UTF-8 encoded words");
  // The bytes and both flags are set only from here on; after an error return they hold what the
  // caller passed in.
  out.bytes = m.bytes();
  if (out.bytes.size() < 2 || out.bytes.compare(out.bytes.size() - 2, 2, "\r\n") != 0)
    out.bytes += "\r\n";
  // Measured after fit_for_transport, on the body as it will go out. 8-bit text in the header
  // counts towards smtputf8 instead.
  out.eight_bit = line_facts(m.body).eight_bit;
  out.smtputf8 = utf8_needed;
  return true;
}

}  // namespace mail
