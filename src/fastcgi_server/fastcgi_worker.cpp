#include "fastcgi_server/fastcgi_worker.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "fastcgi_server/fastcgi_answer.h"
#include "fastcgi_server/fastcgi_request.h"
#include "process/os_error.h"

namespace xg {
namespace {

// The pool's settings from the configuration; a configuration that cannot be used keeps nothing
// (every request answers its failure anyway).
AttachmentPoolLimits PoolLimitsOf(const LoadedGatewayConfig& loaded) {
  AttachmentPoolLimits limits;
  try {
    const GatewayConfig& config = loaded.Settings();
    limits.enabled = config.pool_attachments;
    limits.idle_seconds = config.pool_idle_seconds;
    limits.max_age_seconds = config.pool_max_age_seconds;
    limits.max_per_process = config.pool_max_per_process;
  } catch (const EConfigError&) {
    limits.enabled = false;
  }
  return limits;
}

// Waits for the channel to hold the next message, dropping the kept attachments that pass their
// limits meanwhile.
void AwaitNextRequest(int channel, AttachmentPool& pool) {
  for (;;) {
    pool.DropExpired();
    pollfd ready{channel, POLLIN, 0};
    const int64_t wait = pool.MillisecondsToNextExpiry();
    const int got =
        ::poll(&ready, 1, wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, 1 << 30)));
    if (got > 0) return;
    if (got < 0 && errno != EINTR) RaiseLastOsError();
  }
}

}  // namespace

PoolScope::PoolScope(AttachmentPool& pool, const LoadedGatewayConfig& config) : pool_(pool) {
  pool_.Configure(PoolLimitsOf(config));
}

PoolScope::~PoolScope() {
  pool_.Configure(AttachmentPoolLimits());
}

bool ServeHandedRequest(const Host& host, HandOff request, std::chrono::milliseconds timeout,
                        WorkerStatus& status) {
  FastCgiAnswer connection(std::move(request), timeout);
  if (!connection.WellFormed()) return false;
  status.NoteBusy(true);
  // A request whose web server aborted it or went away while it waited is not run: its end goes
  // out without an answer.
  if (!connection.ClientGone()) {
    ServedRequest how;
    {
      FastCgiRequest served(connection);
      host.Serve(served, &how);
    }
    status.NoteServed(how);
  }
  status.NoteBusy(false);
  return connection.End();
}

void RunAfterAnswer(const Host& host, WorkerStatus& status) {
  host.pool().CheckDue();
  status.NotePool();
}

int ServeHandedRequests(int channel, const Host& host, const FastCgiSettings& settings,
                        StatusSlot& slot) {
  const PoolScope pool(host.pool(), host.config());
  WorkerStatus status(slot, host.pool());
  if (!SendWorkerMessage(channel, {WorkerNote::kReady, false})) return 0;
  for (;;) {
    AwaitNextRequest(channel, host.pool());
    std::optional<HandOff> request = ReceiveHandOff(channel);
    if (!request) return 0;
    const bool usable = ServeHandedRequest(host, std::move(*request), settings.timeout, status);
    if (!SendWorkerMessage(channel, {WorkerNote::kReturned, usable})) return 0;
    // The answer has gone out and the connection is back with the dispatcher: what follows
    // keeps no client waiting.
    RunAfterAnswer(host, status);
    if (!SendWorkerMessage(channel, {WorkerNote::kReady, false})) return 0;
  }
}

}  // namespace xg
