// imap_record.h -- which IMAP messages a Maildir already holds: for each
// server, user and folder, the folder's UIDVALIDITY and the UIDs stored, in
// the file tegamix-imap-uids at the top of the Maildir. A UID counts only
// with its UIDVALIDITY: when the server gives the folder a new one, its old
// UIDs name other messages, or none.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace mail::imap {

struct RecordKey {
  std::string host;  // compared ignoring case
  std::string user;
  std::string folder;  // as the server spells it

  bool operator<(const RecordKey& other) const;
};

class UidRecord {
 public:
  // The record's file in the Maildir `folder`.
  static std::string path_in(const std::string& maildir);

  // Reads the record; a missing file is an empty record. False with `error`
  // when the file cannot be read or is not a record (then nothing should be
  // fetched, lest every message come twice).
  bool load(const std::string& path, std::string& error);
  // Reads a record's text.
  bool parse(std::string_view text, std::string& error);
  std::string text() const;
  // Writes the record in place of the old, whole or not at all.
  bool save(std::string& error) const;

  // The UIDs stored for `key` under `uidvalidity`. When the record holds
  // another UIDVALIDITY for it, those UIDs are forgotten and `changed_from`
  // gets the old value (else 0).
  std::set<std::uint32_t>& uids(const RecordKey& key, std::uint32_t uidvalidity,
                                std::uint32_t& changed_from);

 private:
  struct Entry {
    std::uint32_t uidvalidity = 0;
    std::set<std::uint32_t> uids;
  };
  std::string path_;
  std::map<RecordKey, Entry> entries_;
};

// "1:3,7" into its UIDs; false when it is not such a set.
bool parse_uid_set(std::string_view text, std::set<std::uint32_t>& out);

}  // namespace mail::imap
