// mboxrd.cpp -- quoting "From " lines, and the separator.
#include "mail/store/mboxrd.h"

#include <cstdio>

namespace mail {
namespace {

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
void civil(std::int64_t days, int& year, int& month, int& day) {
  // Counts from 1 March of year 0, so that a leap day is the last day of its year. Day 0 becomes
  // 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, `mp` 10, which
  // gives 1 January 1970.
  days += 719468;
  // Division truncates toward zero; the shift by 146096 makes it round down for days before the
  // era's start.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Whether `held` (which starts a line) may still become ">*From ".
enum class Match { no, maybe, yes };
// Judges a line by its start alone: ">>Fr" is maybe, ">From " is yes, "Fx" is no. The caller asks
// after every byte, so a yes comes exactly at the blank, before anything after it is held.
Match from_line(std::string_view held) {
  std::size_t i = 0;
  while (i < held.size() && held[i] == '>') ++i;
  const std::string_view rest = held.substr(i), from = "From ";
  if (rest.size() > from.size()) return Match::no;
  if (from.substr(0, rest.size()) != rest) return Match::no;
  return rest.size() == from.size() ? Match::yes : Match::maybe;
}

}  // namespace

std::string mbox_separator(std::string_view sender, std::int64_t unix_seconds) {
  // Starts at Thursday because day 0, 1 January 1970, was one.
  static const char* const days[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  bool fit = !sender.empty();
  for (unsigned char c : sender)
    if (c <= ' ' || c == 0x7f) fit = false;
  // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, that is 23:59:59 of
  // the day before.
  const std::int64_t day_number =
      unix_seconds >= 0 ? unix_seconds / 86400 : -((-unix_seconds + 86399) / 86400);
  const std::int64_t second = unix_seconds - day_number * 86400;
  int year, month, day;
  civil(day_number, year, month, day);
  char text[64];
  std::snprintf(text, sizeof text, " %s %s %2d %02d:%02d:%02d %d\n",
                days[((day_number % 7) + 7) % 7], months[month - 1], day,
                static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                static_cast<int>(second % 60), year);
  return "From " + (fit ? std::string(sender) : std::string("MAILER-DAEMON")) + text;
}

// `held_` and `line_start_` outlive the call, so a "From " split over two pieces is quoted like a
// whole one.
bool MboxrdQuoter::write(std::string_view piece) {
  buffer_.clear();
  for (char c : piece) {
    if (!line_start_) {
      buffer_ += c;
      if (c == '\n') line_start_ = true;
      continue;
    }
    held_ += c;
    const Match m = from_line(held_);
    if (m == Match::maybe) continue;
    if (m == Match::yes) buffer_ += '>';
    buffer_ += held_;
    held_.clear();
    // The byte that settled the line may be its line end: an empty line gives no at once, and the
    // next byte starts a line again.
    line_start_ = c == '\n';
  }
  if (!buffer_.empty()) last_ = buffer_.back();
  return buffer_.empty() || out_(buffer_);
}

// What is still held never became a full "From " and goes out unquoted. A message ending in "abc"
// gets two line ends, one ending in "abc\n" gets one, and an empty message gets one, as `last_`
// starts as a line end.
bool MboxrdQuoter::finish() {
  std::string tail = held_;
  held_.clear();
  if (!tail.empty()) last_ = tail.back();
  if (last_ != '\n') tail += '\n';
  tail += '\n';
  last_ = '\n';
  line_start_ = true;
  return out_(tail);
}

}  // namespace mail
