// How a kept attachment is shown fit for the next request of its key. The check is chosen per
// attachment (on Firebird 3.0 one reads the monitoring tables; a server that can reset a session
// may be given another kind), and travels with it from request to request. The pool runs the
// checks of the attachments of one key together, kind by kind, after their requests have ended
// and before any of them serves another: an attachment serves again only once a check found it
// clean.
#pragma once

#include <vector>

#include "db/ib_database.h"

namespace xg {

class SessionCheck;

// A kept attachment and its check.
struct CheckedAttachment {
  IbDatabase* database;
  SessionCheck* check;
};

class SessionCheck {
 public:
  virtual ~SessionCheck() = default;

  // Whether `other` is a check of the same kind, which runs in the same pass as this one.
  virtual bool SameKind(const SessionCheck& other) const = 0;
  // Checks every attachment of `group`: attachments of one key, connected, with no transaction,
  // each with its check, all of this one's kind (this one among them). Answers for each, in
  // order, whether it may serve the next request. Never raises: an attachment that cannot be
  // shown clean is not.
  virtual std::vector<bool> Run(const std::vector<CheckedAttachment>& group) = 0;
};

}  // namespace xg
