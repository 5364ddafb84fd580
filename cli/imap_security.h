// imap_security.h -- the options that say how an IMAP connection is
// encrypted, and what they make of the port.
#pragma once

#include <string>

#include "mail/imap_fetch.h"
#include "options.h"

namespace cli {

// How the IMAP connection is encrypted.
struct ImapSecurity {
  bool tls = false, starttls = false, allow_plain_auth = false;
  std::string cafile;
  bool take(Arguments& args) {
    return args.flag("--tls", tls) || args.flag("--starttls", starttls) ||
           args.value("--cafile", cafile) || args.flag("--allow-plain-auth", allow_plain_auth);
  }
  bool given() const { return tls || starttls || allow_plain_auth || !cafile.empty(); }
  // --tls, the default for port 993; --starttls; else STARTTLS when offered.
  void settle(mail::ImapAccount& account) const {
    account.security = tls || (!starttls && account.port == 993)
                           ? mail::ImapAccount::Security::tls
                       : starttls ? mail::ImapAccount::Security::starttls
                                  : mail::ImapAccount::Security::starttls_if_offered;
    account.cafile = cafile;
    account.allow_plain_auth = allow_plain_auth;
  }
};

}  // namespace cli
