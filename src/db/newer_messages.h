// Messages of newer servers. A server of a later version than the client library (Firebird 4.0
// and later, to the 3.0 library) reports message numbers that the library's own message file
// has no text for, which it would tell as "unknown ISC error <number>". Their texts are read,
// through the library's own message-file routines, from a message file of the newer version
// (its firebird.msg), which the configuration names. A number the library knows keeps the
// library's text.
#pragma once

#include <ibase.h>

#include <optional>
#include <string>
#include <vector>

namespace xg {

class IbClientLibrary;

// The file consulted from now on; empty: none. Opened at the first number that needs it.
void UseNewerMessageFile(const std::string& path);

// The text of the message `code` with its arguments in place of @1, @2, ..., when the library's
// own file lacks it and the newer file has it; none otherwise.
std::optional<std::string> NewerServerMessage(const IbClientLibrary& client, ISC_STATUS code,
                                              const std::vector<std::string>& arguments);

}  // namespace xg
