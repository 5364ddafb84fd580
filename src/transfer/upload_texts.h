// upload_texts.h -- the texts an upload shows in its progress window, as
// Shift_JIS bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tegamix::upload_texts {

// アップロード
inline constexpr char kCaption[] = "\x83\x41\x83\x62\x83\x76\x83\x8D\x81\x5B\x83\x68";
// をアップロードしています
inline constexpr char kUploading[] =
    "\x82\xF0\x83\x41\x83\x62\x83\x76\x83\x8D\x81\x5B\x83\x68\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82"
    "\xB7";

// A name longer than this is shown as "..." and its last characters: the
// line's control is about 40 half-width characters wide, and the suffix
// takes 24 of them.
inline constexpr std::size_t kWholeName = 15;
inline constexpr std::size_t kFileLineRoom = kWholeName + sizeof kUploading;

// The file name, whole or shortened, followed by kUploading.
void file_line(const char* name, char (&line)[kFileLineRoom]) noexcept;

inline constexpr std::size_t kNumberLineRoom = 48;
// "／    %8u      Byte"
void size_line(std::uint32_t size, char (&line)[kNumberLineRoom]) noexcept;
// "%8u"
void count_line(std::uint64_t done, char (&line)[kNumberLineRoom]) noexcept;

}  // namespace tegamix::upload_texts
