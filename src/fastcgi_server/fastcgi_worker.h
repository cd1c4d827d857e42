// The worker's side of a FastCGI service: it runs the requests the dispatcher hands it, one at a
// time, each through the same Host::Serve as a CGI request, so that every answer has the bytes
// the CGI program writes. A request's steps, in order:
// 1. the request is served and its answer and end written to the connection;
// 2. the connection is handed back to the dispatcher (WorkerNote::kReturned), which reads it
//    again at once: the web server may send the next request on it;
// 3. the work that follows an answer (the due session checks, the pool's state) runs, with the
//    client no longer
//    waiting;
// 4. the worker tells the dispatcher it can take the next request (WorkerNote::kReady).
// Between requests the worker waits for the next one and drops the kept attachments that pass
// their limits. It ends when the dispatcher closes its channel.
#pragma once

#include <chrono>

#include "fastcgi_server/fastcgi_handoff.h"
#include "fastcgi_server/fastcgi_settings.h"
#include "fastcgi_server/fastcgi_status_board.h"
#include "host/host.h"

namespace xg {

// Step 1: the request served and ended; answers whether the connection can carry another.
// Its counts go to `status` before the answer's end goes out, so that a status page asked for
// after the answer counts it (and the worker idle).
bool ServeHandedRequest(const Host& host, HandOff request, std::chrono::milliseconds timeout,
                        WorkerStatus& status);

// Step 3, once the answer has gone out and the connection is back with the dispatcher: the work
// that keeps no client waiting (the session check of kept attachments that became due, then the
// pool's figures on the status board).
void RunAfterAnswer(const Host& host, WorkerStatus& status);

// Steps 1 to 4 for each request that comes over `channel` until the dispatcher closes it, after
// one kReady for the start-up; the counts go to `slot`. Answers the exit code (0).
int ServeHandedRequests(int channel, const Host& host, const FastCgiSettings& settings,
                        StatusSlot& slot);

// Keeps attachments while a process serves and detaches what is kept when it ends, before the
// client library shuts down.
class PoolScope {
 public:
  PoolScope(AttachmentPool& pool, const LoadedGatewayConfig& config);
  ~PoolScope();
  PoolScope(const PoolScope&) = delete;
  PoolScope& operator=(const PoolScope&) = delete;

 private:
  AttachmentPool& pool_;
};

}  // namespace xg
