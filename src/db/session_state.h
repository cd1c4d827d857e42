// Whether a request left state in its attachment's session that outlives its transaction and
// that a new attachment would not have: a context variable of the USER_SESSION namespace, a row
// of a global temporary table ON COMMIT PRESERVE ROWS, a role set after the attach (every attach
// starts with the role NONE), or a transaction still open. A later request on such an attachment
// would answer otherwise than on a new one, and the engine offers no way to clear context
// variables it cannot name.
//
// MonitoredSessionCheck finds out from the monitoring tables, once the requests' transactions
// have ended. A monitoring snapshot is taken once per transaction, from every attachment of the
// database that the user may see (all of them for SYSDBA, the owner and RDB$ADMIN; those of the
// same user name for anyone else), whatever the query filters: its cost grows with them. So the
// attachments of one key (one user) are checked together, in one read-committed transaction of
// one of them, by a statement prepared once on that attachment: the context variables, the role
// and the transactions of each, and its count of inserted rows. An attachment writes its
// monitoring data when a snapshot asks for it, and is asked again only once it has called the
// server since: data written while its request's last call (its commit) still ran would be read
// as it was. So each of the others first starts and ends a transaction, and the snapshot then
// asks each of them, idle, afresh. Rows of a temporary table are
// visible only inside their own attachment: only an attachment whose count of inserted rows grew
// since it was last found clean is asked, without a transaction, which tables it inserted into
// (isc_info_insert_count), and only when one of them keeps its rows (RDB$RELATION_TYPE 4) does it
// count their rows, in a transaction of its own.
//
// Since the check's transactions come after the requests', they see what the requests'
// triggers on commit or rollback did and what their autonomous transactions committed, which a
// request's own snapshot could not show. Those transactions run the database's triggers on
// transaction start and on whichever of commit or rollback ends them; the check therefore runs
// only on a database without triggers on transaction start and without triggers on both commit
// and rollback (found out with ReadTransactionTriggers in the first request's transaction, and
// again by every check), and ends its transactions the way no trigger answers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "db/ib_database.h"
#include "db/ib_transaction.h"
#include "db/integer_statement.h"
#include "db/session_check.h"

namespace xg {

// The database's active triggers on transaction start, commit and rollback.
struct TransactionTriggers {
  bool on_start = false;
  bool on_commit = false;
  bool on_rollback = false;
};

// Whether a transaction of the check's own can start and end without running a trigger.
bool AllowsSessionCheck(const TransactionTriggers& triggers);

// Reads the triggers in an active transaction. Raises what the query raises.
TransactionTriggers ReadTransactionTriggers(IbTransaction& transaction);

// The check of one attachment through the monitoring tables; what it remembers of its
// attachment: the attachment's id, its inserted rows when last found clean, and the check's
// statement once prepared on it.
class MonitoredSessionCheck : public SessionCheck {
 public:
  // `end`: how a transaction of the check ends without running a trigger of the database (as
  // the attachment's first request found out); every check learns it again.
  explicit MonitoredSessionCheck(TransactionAction end) : end_(end) {}

  bool SameKind(const SessionCheck& other) const override;
  std::vector<bool> Run(const std::vector<CheckedAttachment>& group) override;

 private:
  // What the snapshot says of one attachment.
  struct Seen {
    bool held = true;
    int64_t inserts = 0;
  };
  // What the check's transaction read: each attachment by its id, the temporary tables that keep
  // their rows, and whether the database's triggers let the check run.
  struct Snapshot {
    std::map<int64_t, Seen> attachments;
    std::vector<int64_t> temporary_tables;
    bool allowed = false;
    // The end of a check's transaction that runs no trigger of the database.
    TransactionAction end = TransactionAction::kRollback;
  };

  // The attachment's id, read once.
  int64_t AttachmentId(IbDatabase& database);
  // Starts and ends a transaction in the attachment, which makes the server ask it afresh for its
  // monitoring data (see Run).
  void Wake(IbDatabase& database) const;
  // Reads the snapshot for the ids in a transaction of this check's attachment, preparing the
  // statement (for at least as many ids) first when needed. Raises what fails.
  Snapshot Read(IbDatabase& database, const std::vector<int64_t>& ids);
  // Whether the attachment may hold rows of a temporary table, the snapshot having found it
  // otherwise clean; remembers its inserted rows when it holds none. Raises what fails.
  bool MayHoldTemporaryRows(IbDatabase& database, const Seen& seen, const Snapshot& snapshot);

  TransactionAction end_;
  int64_t attachment_id_ = 0;
  int64_t clean_inserts_ = 0;
  std::map<int, int64_t> clean_table_inserts_;
  std::unique_ptr<IntegerStatement> statement_;
  size_t statement_slots_ = 0;
};

}  // namespace xg
