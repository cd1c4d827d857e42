// The database parameter buffer sent with an attach: who attaches, with which connection
// character set, and the client library's configuration for this attachment alone.
#pragma once

#include <string>

namespace xg {

struct AttachParams {
  std::string user;
  std::string password;
  // The connection character set; empty sends none (the database's default applies).
  std::string charset;
  // Configuration text in the form of the client library's configuration file (for example
  // "Providers = Engine12"); empty sends none.
  std::string connection_config;
  // How a Firebird 4.0 or later server hands the attachment the types that the client library
  // cannot describe, in the form of that server's SET BIND clauses without "SET BIND OF",
  // separated by ";" (db/type_binds.h); empty sends none. Older servers and engines ignore it.
  std::string type_binds;
};

// The buffer: version byte 1, the user name, the password, the character set when there is one,
// the configuration entry when there is one, then the type binds when there are some. Raises
// EIBClientError 122 naming the entry (user_name, password, lc_ctype, config, set_bind) whose
// value does not fit its one length byte.
std::string BuildDatabaseParams(const AttachParams& params);

}  // namespace xg
