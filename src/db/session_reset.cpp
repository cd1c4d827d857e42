#include "db/session_reset.h"

#include "db/ib_client_library.h"

namespace xg {
namespace {

constexpr int kFirstResettingOds = 13;
constexpr char kResetStatement[] = "ALTER SESSION RESET";

}  // namespace

bool ServerResetsSessions(const IbDatabase& database) {
  return database.Connected() && database.OdsMajorVersion() >= kFirstResettingOds;
}

bool ResetSession(IbDatabase& database) noexcept {
  if (!ServerResetsSessions(database)) return false;
  try {
    const IbClientLibrary& client = IbClient();
    StatusVector status;
    // A session statement: it runs outside any transaction of the attachment.
    TransactionHandle no_transaction = 0;
    return client.isc_dsql_execute_immediate(
               status.get(), database.Handle(), &no_transaction, 0, kResetStatement,
               static_cast<unsigned short>(database.SqlDialect()), nullptr) == 0;
  } catch (...) {
    return false;
  }
}

bool ServerSessionReset::SameKind(const SessionCheck& other) const {
  return dynamic_cast<const ServerSessionReset*>(&other) != nullptr;
}

std::vector<bool> ServerSessionReset::Run(const std::vector<CheckedAttachment>& group) {
  std::vector<bool> clean;
  clean.reserve(group.size());
  for (const CheckedAttachment& member : group) clean.push_back(ResetSession(*member.database));
  return clean;
}

}  // namespace xg
