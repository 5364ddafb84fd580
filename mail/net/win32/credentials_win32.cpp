// credentials_win32.cpp -- a secret file's access list, a password command
// through the command interpreter, and a prompt on the console with echo
// off.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>

#include "mail/core/win32/wide.h"
#include "mail/net/credentials.h"

namespace mail::platform {

namespace {

// Whether the SID is one that may read the user's files anyway: the file's
// owner, the user running the tool, the system, the administrators.
bool trusted_reader(PSID sid, PSID owner) {
  if (owner && ::EqualSid(sid, owner)) return true;
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    char buffer[256];
    DWORD size = 0;
    const bool got = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    if (got && ::EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid)) return true;
  }
  for (WELL_KNOWN_SID_TYPE kind : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    if (::CreateWellKnownSid(kind, nullptr, known, &size) && ::EqualSid(sid, known)) return true;
  }
  return false;
}

std::string sid_name(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
    return narrow(name);
  LPSTR text = nullptr;
  if (!::ConvertSidToStringSidA(sid, &text)) return "another user";
  std::string s = text;
  ::LocalFree(text);
  return s;
}

}  // namespace

bool only_owner_reads(const std::string& path, std::string& why) {
  // A pipe, a device or a folder would not be read as a file is, or never
  // end.
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    why = "refused: it is not a regular file";
    return false;
  }
  if (path.compare(0, 4, "\\\\.\\") == 0 || path.compare(0, 4, "//./") == 0) {
    why = "refused: it is not a regular file";
    return false;
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  const std::wstring name = wide(path);
  const DWORD r = ::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                                          &owner, nullptr, &dacl, nullptr, &sd);
  if (r != ERROR_SUCCESS) {
    why = r == ERROR_FILE_NOT_FOUND || r == ERROR_PATH_NOT_FOUND
              ? std::string("cannot be found")
              : "its access list cannot be read (error " + std::to_string(r) + ")";
    return false;
  }
  const std::string fix = "; make it private with icacls FILE /inheritance:r /grant:r %USERNAME%:F";
  bool ok = true;
  if (!dacl) {
    why = "refused: it has no access list, so everyone may read it" + fix;
    ok = false;
  }
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->AceFlags & INHERIT_ONLY_ACE)) continue;
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (!(allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL))) continue;
    PSID sid = &allowed->SidStart;
    if (trusted_reader(sid, owner)) continue;
    why = "refused: its access list lets " + sid_name(sid) + " read it" + fix;
    ok = false;
  }
  ::LocalFree(sd);
  return ok;
}

bool command_output(const std::string& command, const std::string& hidden, std::string& out,
                    std::string& error) {
  // The child takes the environment as it is when it starts: the secret is
  // out of it for that moment only.
  std::string kept;
  const char* value = hidden.empty() ? nullptr : std::getenv(hidden.c_str());
  if (value) {
    kept = value;
    ::_putenv_s(hidden.c_str(), "");
  }
  std::FILE* p = ::_wpopen(wide(command).c_str(), L"rb");
  if (value) {
    ::_putenv_s(hidden.c_str(), kept.c_str());
    forget(kept);
  }
  if (!p) {
    error = "cannot be run";
    return false;
  }
  out.clear();
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, got);
  const int status = ::_pclose(p);
  if (status != 0) {
    error = "failed (exit status " + std::to_string(status) + ")";
    return false;
  }
  return true;
}

bool prompt_hidden(const std::string& prompt, std::string& answer) {
  const HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (!::GetConsoleMode(in, &mode)) {
    ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    return false;
  }
  // Echo goes off before the prompt shows.
  ::SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  DWORD done = 0;
  // Characters both ways, so that a password is what was typed whatever
  // the console's code page.
  const std::wstring shown = wide(prompt);
  if (out != INVALID_HANDLE_VALUE)
    ::WriteConsoleW(out, shown.data(), static_cast<DWORD>(shown.size()), &done, nullptr);
  std::wstring typed;
  bool ok = false;
  wchar_t c;
  while (::ReadConsoleW(in, &c, 1, &done, nullptr) && done == 1) {
    if (c == L'\n') {
      ok = true;
      break;
    }
    typed += c;
  }
  ::SetConsoleMode(in, mode);
  if (out != INVALID_HANDLE_VALUE) {
    ::WriteConsoleW(out, L"\r\n", 2, &done, nullptr);
    ::CloseHandle(out);
  }
  ::CloseHandle(in);
  if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
  answer = narrow(typed);
  for (wchar_t& w : typed) w = 0;
  return ok;
}

}  // namespace mail::platform
