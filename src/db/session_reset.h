// The reset of a kept attachment's session by the server itself, where the server can do it:
// Firebird 4.0 and later clear, with ALTER SESSION RESET, everything a request can leave in a
// session (context variables of USER_SESSION, rows of temporary tables ON COMMIT PRESERVE ROWS,
// the role, the session's time zone and the other SET settings, which go back to what the
// attachment's parameters asked: the type binds of db/type_binds.h among them), running the
// database's triggers on disconnect and on connect as a new attachment would. One statement and
// no transaction of the gateway's own, where the monitoring check (db/session_state.h) needs a
// transaction and several queries, and cannot clear what it finds.
//
// ServerSessionReset is the session check (db/session_check.h) of an attachment to such a server:
// the pool runs it, as any check, once the request's transactions have ended, and it leaves the
// attachment clean instead of finding out whether it is.
#pragma once

#include <vector>

#include "db/ib_database.h"
#include "db/session_check.h"

namespace xg {

// Whether the engine that opened the database resets sessions: a database of on-disk structure
// 13 or later, which only Firebird 4.0 and later open.
bool ServerResetsSessions(const IbDatabase& database);

// Resets the session of a connected database with no transaction active on it. Answers whether
// the server reset it; never raises (an attachment whose reset failed must not be kept).
bool ResetSession(IbDatabase& database) noexcept;

// Resets each attachment of the group on its own (the reset has nothing to share between
// attachments); one serves again when its reset succeeded, which puts back the type binds its
// attach asked for (db/type_binds.h) along with the rest of the session.
class ServerSessionReset : public SessionCheck {
 public:
  bool SameKind(const SessionCheck& other) const override;
  std::vector<bool> Run(const std::vector<CheckedAttachment>& group) override;
};

}  // namespace xg
