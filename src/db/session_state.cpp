#include "db/session_state.h"

#include <ibase.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/ib_client_library.h"
#include "db/ib_query.h"
#include "values/variant.h"

namespace xg {
namespace {

// The active database triggers of each kind, as three counts: ON_START, ON_COMMIT, ON_ROLLBACK.
// The texts have no colon, so that nothing in them reads as a parameter marker.
std::string TriggerCounts() {
  // The trigger types of the database triggers on transaction start, commit and rollback.
  const struct {
    int type;
    const char* name;
  } kinds[] = {{8194, "on_start"}, {8195, "on_commit"}, {8196, "on_rollback"}};
  std::string counts;
  for (const auto& kind : kinds) {
    if (!counts.empty()) counts += ",\n  ";
    counts += "(select count(*) from rdb$triggers where coalesce(rdb$trigger_inactive, 0) = 0\n";
    counts += "    and rdb$trigger_type = " + std::to_string(kind.type) + ") as " + kind.name;
  }
  return counts + "\n";
}

std::string TransactionTriggersQuery() {
  return "select " + TriggerCounts() + "from rdb$database";
}

// The kinds of the check's rows.
enum RowKind : int64_t { kTriggersRow = 0, kAttachmentRow = 1, kTemporaryTableRow = 2 };

// Rows of four integers, the first saying what the row is: the trigger counts (kTriggersRow); for
// each attachment of the `slots` ids: its id, 1 when its role, a context variable of its session
// or a transaction other than this one shows state, and its inserted rows (kAttachmentRow); the
// id of each temporary table that keeps its rows past the commit (kTemporaryTableRow). A plain
// SELECT: one statement, one snapshot.
std::string SnapshotQuery(size_t slots) {
  std::string ids;
  for (size_t i = 0; i < slots; ++i) ids += i == 0 ? "?" : ", ?";
  return "select 0 as kind, " + TriggerCounts() +
         "from rdb$database\n"
         "union all\n"
         "select 1, a.mon$attachment_id,\n"
         "  iif(a.mon$role <> 'NONE'\n"
         "    or exists(select * from mon$context_variables v\n"
         "      where v.mon$attachment_id = a.mon$attachment_id and v.mon$transaction_id is null)\n"
         "    or exists(select * from mon$transactions t\n"
         "      where t.mon$attachment_id = a.mon$attachment_id\n"
         "        and t.mon$transaction_id <> current_transaction),\n"
         "    1, 0),\n"
         "  r.mon$record_inserts\n"
         "from mon$attachments a join mon$record_stats r on r.mon$stat_id = a.mon$stat_id\n"
         "where a.mon$attachment_id in (" +
         ids +
         ")\n"
         "union all\n"
         "select 2, rdb$relation_id, 0, 0 from rdb$relations where rdb$relation_type = 4";
}

// A name is read as the system table holds it: only the blanks that pad the CHAR column at its end
// are removed (a name's own trailing blanks are not significant to the engine either), so that
// leading blanks, case and quotes stay as they are, and the quoted name is that very table.
constexpr const char* kTemporaryRowsQuery =
    "execute block returns (held integer) as\n"
    "declare relation_name varchar(31) character set unicode_fss;\n"
    "declare found integer;\n"
    "begin\n"
    "  held = 0;\n"
    "  for select trim(trailing from rdb$relation_name) from rdb$relations\n"
    "      where rdb$relation_type = 4 into relation_name do\n"
    "  begin\n"
    "    execute statement 'select count(*) from (select first 1 1 as x from \"' ||\n"
    "        replace(relation_name, '\"', '\"\"') || '\")' into found;\n"
    "    if (found > 0) then\n"
    "    begin\n"
    "      held = 1;\n"
    "      leave;\n"
    "    end\n"
    "  end\n"
    "  suspend;\n"
    "end";

// The values of the query's one row, as integers; raises when there is no row.
std::vector<int> OneRow(IbTransaction& transaction, const std::string& sql) {
  IbQuery query(transaction);
  query.SetSql(sql);
  query.Open();
  query.First();
  if (query.Eof()) throw std::runtime_error("no row");
  std::vector<int> values;
  for (int i = 0; i < query.FieldCount(); ++i) values.push_back(VarAsInteger(query.FieldValue(i)));
  query.Close();
  return values;
}

// The answer of one isc_database_info item of the attachment: its bytes after the item and its
// length. Raises the failure of the call, and when the answer does not fit.
std::string DatabaseInfo(IbDatabase& database, char item, size_t room) {
  const IbClientLibrary& client = IbClient();
  std::string result(room, '\0');
  StatusVector status;
  database.CheckStatus(client.isc_database_info(status.get(), database.Handle(), 1, &item,
                                                static_cast<short>(room), result.data()),
                       status, FailedCall::kOnAttachment);
  if (result[0] != item) throw std::runtime_error("no answer");
  const auto length = static_cast<size_t>(client.isc_vax_integer(result.data() + 1, 2));
  if (3 + length > room) throw std::runtime_error("answer cut");
  return result.substr(3, length);
}

// The rows the attachment inserted into each table since its attach, as isc_info_insert_count
// gives them: a 2-byte table id and a 4-byte count each (so a count is known only modulo 2^32).
std::map<int, int64_t> InsertedRowsByTable(IbDatabase& database) {
  // Six bytes a table, for as many as the call's buffer holds (a longer answer is cut, and the
  // check then fails: the attachment is not shown clean).
  constexpr size_t kRoom = 32767;
  const IbClientLibrary& client = IbClient();
  const std::string counts = DatabaseInfo(database, isc_info_insert_count, kRoom);
  std::map<int, int64_t> tables;
  for (size_t at = 0; at + 6 <= counts.size(); at += 6) {
    tables[static_cast<int>(client.isc_vax_integer(counts.data() + at, 2)) & 0xFFFF] =
        static_cast<uint32_t>(client.isc_vax_integer(counts.data() + at + 2, 4));
  }
  return tables;
}

}  // namespace

bool AllowsSessionCheck(const TransactionTriggers& triggers) {
  return !triggers.on_start && !(triggers.on_commit && triggers.on_rollback);
}

TransactionTriggers ReadTransactionTriggers(IbTransaction& transaction) {
  const std::vector<int> row = OneRow(transaction, TransactionTriggersQuery());
  return TransactionTriggers{row.at(0) > 0, row.at(1) > 0, row.at(2) > 0};
}

bool MonitoredSessionCheck::SameKind(const SessionCheck& other) const {
  return dynamic_cast<const MonitoredSessionCheck*>(&other) != nullptr;
}

int64_t MonitoredSessionCheck::AttachmentId(IbDatabase& database) {
  if (attachment_id_ == 0) {
    const std::string id = DatabaseInfo(database, isc_info_attachment_id, 64);
    attachment_id_ =
        IbClient().isc_vax_integer(id.data(), static_cast<short>(std::min<size_t>(id.size(), 4)));
  }
  return attachment_id_;
}

void MonitoredSessionCheck::Wake(IbDatabase& database) const {
  IbTransaction transaction(database);
  transaction.StartTransaction(TransactionMode::kReadCommittedReadOnly);
  transaction.End(end_);
}

MonitoredSessionCheck::Snapshot MonitoredSessionCheck::Read(IbDatabase& database,
                                                            const std::vector<int64_t>& ids) {
  IbTransaction transaction(database);
  transaction.StartTransaction(TransactionMode::kReadCommittedReadOnly);
  if (statement_slots_ < ids.size()) {
    statement_.reset();
    statement_ = std::make_unique<IntegerStatement>(transaction, SnapshotQuery(ids.size()));
    statement_slots_ = ids.size();
  }
  // The slots that no attachment fills repeat the first id.
  std::vector<int64_t> parameters(statement_slots_, ids.front());
  std::copy(ids.begin(), ids.end(), parameters.begin());
  Snapshot snapshot;
  TransactionTriggers triggers;
  for (const std::vector<int64_t>& row : statement_->Rows(transaction, parameters)) {
    if (row.at(0) == kTriggersRow) {
      triggers = TransactionTriggers{row.at(1) > 0, row.at(2) > 0, row.at(3) > 0};
    } else if (row[0] == kAttachmentRow) {
      snapshot.attachments[row.at(1)] = Seen{row.at(2) != 0, row.at(3)};
    } else if (row[0] == kTemporaryTableRow) {
      snapshot.temporary_tables.push_back(row.at(1));
    }
  }
  snapshot.allowed = AllowsSessionCheck(triggers);
  // The transaction wrote nothing: ended by commit or rollback it leaves the same, so it ends
  // the way that runs no trigger of the database.
  snapshot.end = triggers.on_rollback ? TransactionAction::kCommit : TransactionAction::kRollback;
  transaction.End(snapshot.end);
  return snapshot;
}

bool MonitoredSessionCheck::MayHoldTemporaryRows(IbDatabase& database, const Seen& seen,
                                                 const Snapshot& snapshot) {
  // No row inserted since it was last found clean, or no table that keeps rows.
  if (seen.inserts == clean_inserts_ || snapshot.temporary_tables.empty()) {
    clean_inserts_ = seen.inserts;
    return false;
  }
  const std::map<int, int64_t> tables = InsertedRowsByTable(database);
  // A table's count is known modulo 2^32: past that many inserts, every table is suspect.
  bool suspect =
      seen.inserts - clean_inserts_ >= (int64_t{1} << 32) || seen.inserts < clean_inserts_;
  for (const int64_t table : snapshot.temporary_tables) {
    const auto now = tables.find(static_cast<int>(table));
    const auto before = clean_table_inserts_.find(static_cast<int>(table));
    const int64_t was = before == clean_table_inserts_.end() ? 0 : before->second;
    if (now != tables.end() && now->second != was) suspect = true;
  }
  if (suspect) {
    // Rows are visible only inside their attachment: counted there, in a transaction of its own.
    IbTransaction transaction(database);
    transaction.StartTransaction(TransactionMode::kReadCommittedReadOnly);
    const bool held = OneRow(transaction, kTemporaryRowsQuery).at(0) != 0;
    transaction.End(snapshot.end);
    if (held) return true;
  }
  clean_inserts_ = seen.inserts;
  clean_table_inserts_ = tables;
  return false;
}

std::vector<bool> MonitoredSessionCheck::Run(const std::vector<CheckedAttachment>& group) {
  std::vector<bool> clean(group.size(), false);
  try {
    // The transaction runs in an attachment whose statement is prepared for the group, if any.
    std::vector<int64_t> ids;
    std::optional<size_t> reader;
    for (size_t i = 0; i < group.size(); ++i) {
      auto& check = static_cast<MonitoredSessionCheck&>(*group[i].check);
      ids.push_back(check.AttachmentId(*group[i].database));
      if (!reader && check.statement_slots_ >= group.size()) reader = i;
    }
    const size_t reading = reader.value_or(0);
    for (size_t i = 0; i < group.size(); ++i)
      if (i != reading)
        static_cast<MonitoredSessionCheck&>(*group[i].check).Wake(*group[i].database);
    const Snapshot snapshot = static_cast<MonitoredSessionCheck&>(*group[reading].check)
                                  .Read(*group[reading].database, ids);
    for (const CheckedAttachment& attachment : group)
      static_cast<MonitoredSessionCheck&>(*attachment.check).end_ = snapshot.end;
    if (!snapshot.allowed) return clean;
    for (size_t i = 0; i < group.size(); ++i) {
      const auto seen = snapshot.attachments.find(ids[i]);
      // Not seen: gone, or not an attachment of this user.
      if (seen == snapshot.attachments.end() || seen->second.held) continue;
      try {
        auto& check = static_cast<MonitoredSessionCheck&>(*group[i].check);
        clean[i] = !check.MayHoldTemporaryRows(*group[i].database, seen->second, snapshot);
      } catch (...) {
        // Not shown clean.
      }
    }
  } catch (...) {
    std::fill(clean.begin(), clean.end(), false);
  }
  return clean;
}

}  // namespace xg
