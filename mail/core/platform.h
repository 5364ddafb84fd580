// platform.h -- the few services of the operating system that the command
// needs, with a POSIX and a Win32 backend (posix/, win32/).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace mail::platform {

// Puts stdin and stdout into binary mode where the platform has a text mode.
void use_binary_stdio();

// The command's arguments in UTF-8, its own name first. POSIX gives them as
// they came; Windows reads them from its wide command line, so that none of
// their characters depends on the ANSI code page.
std::vector<std::string> arguments(int argc, char** argv);

// Whether the arguments came as characters (Windows's wide command line),
// so that they are UTF-8 whatever the terminal's charset; on POSIX they are
// the terminal's bytes.
bool wide_arguments();

// An environment variable's value in UTF-8; false when it is not set.
bool environment(const char* name, std::string& value);

// std::fopen of a UTF-8 path.
std::FILE* open_file(const std::string& path, const char* mode);

// A path as the library's exports take it: bytes in the ANSI code page on
// Windows (the name's short form when a character lies outside it), the
// path itself on POSIX. False when no such form names the file.
bool library_path(const std::string& path, std::string& bytes);

// Whether a stream (standard output or standard error) is a console that
// takes characters rather than bytes: a Windows console. A POSIX terminal
// takes bytes and is no such console.
bool is_console(std::FILE* stream);
// Writes UTF-8 text to such a console as characters, whatever its code page.
bool write_console(std::FILE* stream, std::string_view utf8);

bool stderr_is_terminal();

// Whether the system's text (the terminal's, the command line's, the names
// of files) is UTF-8, else code page 932: the default that the command's
// choice of the terminal's text starts from.
bool terminal_is_utf8();

// The separator between a folder and a name in a path.
char path_separator();

bool is_directory(const std::string& path);
bool exists(const std::string& path);
// The names of the regular files in a folder, sorted; empty when unreadable.
std::vector<std::string> list_files(const std::string& folder);
// The size of a file, or -1.
std::int64_t file_size(const std::string& path);

// Whether a file name (one path element) is one the system keeps for itself
// (a device name on Windows), and whether a byte may not stand in one.
bool reserved_name(std::string_view name);
bool forbidden_name_byte(unsigned char c);

// The current time as an RFC 5322 date with the local offset.
std::string rfc5322_date();
std::string host_name();
std::uint32_t process_id();

// A path that starts with the user's home folder written short: "~", "~/",
// "$HOME" or "${HOME}", and on Windows also "%USERPROFILE%" and "%APPDATA%"
// (home_path.cpp), with that folder written out; any other path as it is.
std::string expand_home(const std::string& path);
// The user's home folder ($HOME; %USERPROFILE% on Windows), and the folder a
// variable of the form %NAME% stands for where the platform has them
// (USERPROFILE and APPDATA on Windows); empty when there is none.
std::string home_folder();
std::string folder_variable(std::string_view name);

// Reads a whole file; false when it cannot be read (platform.cpp: the same
// on every platform).
bool read_file(const std::string& path, std::string& bytes);

// The media type that the system's own table gives a file extension (lower
// case, without the dot): /etc/mime.types on Linux, the registry on Windows;
// empty when it gives none.
std::string media_type(std::string_view extension);

}  // namespace mail::platform
