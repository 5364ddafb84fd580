#include "mail/text/carrier_emoji.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "mail/core/library.h"

namespace mail {
namespace {

struct CarrierCode {
  std::uint16_t sjis;
  const char* utf8;
};

#include "mail/text/carrier_emoji_table.inc"

template <std::size_t N>
const char* find(const CarrierCode (&table)[N], unsigned sjis) {
  const auto at = std::lower_bound(std::begin(table), std::end(table), sjis,
                                   [](const CarrierCode& c, unsigned s) { return c.sjis < s; });
  return at != std::end(table) && at->sjis == sjis ? at->utf8 : nullptr;
}

bool ends_with_domain(std::string_view address, std::string_view domain) {
  if (address.size() < domain.size()) return false;
  const std::string_view tail = address.substr(address.size() - domain.size());
  if (!std::equal(tail.begin(), tail.end(), domain.begin(), domain.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
      }))
    return false;
  const std::size_t before = address.size() - domain.size();
  return before == 0 || address[before - 1] == '@' || address[before - 1] == '.';
}

// The code point of the UTF-8 character at s[i] and its length.
char32_t code_point(std::string_view s, std::size_t i, std::size_t& len) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = 1;
  if (len == 1) return c;
  char32_t cp = c & (0x3F >> (len - 1));
  for (std::size_t k = 1; k < len; ++k)
    cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// The characters that code page 932 reads at the Shift_JIS codes with lead
// byte `lead`, to those codes: where a carrier's pictograms share codes with
// code page 932's characters, only the character is left to tell the code.
std::unordered_map<char32_t, unsigned> codes_of_row(unsigned lead) {
  std::unordered_map<char32_t, unsigned> m;
  for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
    if (trail == 0x7F) continue;
    const char pair[] = {static_cast<char>(lead), static_cast<char>(trail), 0};
    const std::string u = lib::shift2utf(pair);
    std::size_t len;
    if (u.empty()) continue;
    const char32_t cp = code_point(u, 0, len);
    if (len == u.size() && cp != 0x30FB) m.emplace(cp, lead << 8 | trail);
  }
  return m;
}

// au's codes 0xF340-0xF4FC come by ISO-2022-JP as the rows that code page
// 932 has at 0xED and 0xEE; SoftBank's 0xFB41-0xFBFE are code page 932's
// row 0xFB itself.
unsigned shared_code(Carrier from, char32_t cp) {
  if (from == Carrier::kddi) {
    static const auto ed = codes_of_row(0xED), ee = codes_of_row(0xEE);
    if (const auto at = ed.find(cp); at != ed.end()) return 0xF300 | (at->second & 0xFF);
    if (const auto at = ee.find(cp); at != ee.end()) return 0xF400 | (at->second & 0xFF);
  } else if (from == Carrier::softbank) {
    static const auto fb = codes_of_row(0xFB);
    if (const auto at = fb.find(cp); at != fb.end()) return at->second;
  }
  return 0;
}

}  // namespace

Carrier carrier_of(std::string_view from) {
  // The address: within <>, else the value up to a blank.
  std::string_view a = from;
  if (const std::size_t lt = a.rfind('<'); lt != std::string_view::npos) {
    a = a.substr(lt + 1);
    a = a.substr(0, a.find('>'));
  }
  while (!a.empty() && (a.back() == ' ' || a.back() == '\t' || a.back() == '>')) a.remove_suffix(1);
  if (ends_with_domain(a, "docomo.ne.jp")) return Carrier::docomo;
  if (ends_with_domain(a, "ezweb.ne.jp") || ends_with_domain(a, "au.com")) return Carrier::kddi;
  for (const char* d : {"softbank.ne.jp", "i.softbank.jp", "vodafone.ne.jp", "disney.ne.jp"})
    if (ends_with_domain(a, d)) return Carrier::softbank;
  return Carrier::unknown;
}

unsigned au_sjis_code(unsigned char j1, unsigned char j2) {
  if (j1 < 0x75 || j1 > 0x7C || j2 < 0x21 || j2 > 0x7E) return 0;
  // The two rows of each lead byte as Shift_JIS arithmetic has them; au
  // puts rows 0x75 to 0x78 at 0xF6 and 0xF7, and 0x79 to 0x7C at 0xF3 and
  // 0xF4.
  static const unsigned char leads[] = {0xF6, 0xF7, 0xF3, 0xF4};
  const unsigned lead = leads[(j1 - 0x75) / 2];
  const unsigned trail = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
  return lead << 8 | trail;
}

const char* carrier_emoji(Carrier carrier, unsigned sjis) {
  switch (carrier) {
    case Carrier::docomo:
      return find(docomo_codes, sjis);
    case Carrier::kddi:
      return find(kddi_codes, sjis);
    case Carrier::softbank:
      return find(softbank_codes, sjis);
    default:
      return nullptr;
  }
}

std::string with_carrier_emoji(std::string_view utf8, Carrier from, std::size_t* kept) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len;
    const char32_t cp = code_point(utf8, i, len);
    unsigned sjis = 0;
    if (cp >= 0xE000 && cp <= 0xE757) {
      // Code page 932's user-defined area: 188 codes a lead byte from 0xF0.
      const unsigned n = cp - 0xE000, trail = n % 188;
      sjis = (0xF0 + n / 188) << 8 | (trail < 0x3F ? trail + 0x40 : trail + 0x41);
    } else if (cp >= 0x2000 && (from == Carrier::kddi || from == Carrier::softbank)) {
      sjis = shared_code(from, cp);
    }
    const char* emoji = nullptr;
    const bool shared = sjis && !(cp >= 0xE000 && cp <= 0xE757);
    if (sjis) {
      emoji = carrier_emoji(from, sjis);
      if (!emoji && !shared) {
        // Whose code it is, when only one carrier has it.
        const char* only = nullptr;
        int owners = 0;
        for (Carrier c : {Carrier::docomo, Carrier::kddi, Carrier::softbank})
          if (const char* e = carrier_emoji(c, sjis)) {
            only = e;
            ++owners;
          }
        if (owners == 1) emoji = only;
      }
      if (!emoji && !shared && kept) ++*kept;
    }
    if (emoji) {
      out += emoji;
    } else {
      out.append(utf8.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace mail
