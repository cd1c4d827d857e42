// The dispatcher: the part of a FastCGI service that holds the listening socket and every
// connection, and outlives the workers. It reads the records of every connection as they arrive,
// keeps the deadlines of the clients' silence, answers management records and the operator's
// pages itself, and puts each request whose records have all arrived in one queue, in arrival
// order; the next free worker takes the next request of any connection (see WorkerPool). A
// worker answers the request on the connection and hands the connection back, so that workers
// can be replaced between two requests without any connection noticing.
// Bounds:
// - kMaxConnections connections at once: at the cap the one closing, else the idle one quiet
//   longest is closed to take a new one; when none can be, no connection is accepted until one
//   ends.
// - The request input held for all connections together (parameters, bodies, what was read and
//   not taken) stays within the settings' input budget: past it no connection is read, except the
//   one whose request began first while no request is queued, so that requests still complete
//   one by one; a connection held back is not counted silent meanwhile.
// - A request that waited queue-seconds for a worker is answered "503 Service Unavailable" with
//   Retry-After, without a worker.
// - When the process runs out of descriptors, accepting pauses (kAcceptPauseFirst, doubling to
//   kAcceptPauseMost) instead of polling a socket whose accept fails at once.
// Stopping: no connection is accepted; for kStopGrace the connections already open are still
// read, and a request that begins on one is served too (its connection closed after its answer):
// a web server that keeps connections may be sending one at this very moment. Then the idle
// connections are closed, and the dispatcher has finished once no request is queued or served
// and every closing connection has closed.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "fastcgi_server/fastcgi_connection.h"
#include "fastcgi_server/fastcgi_settings.h"
#include "fastcgi_server/fastcgi_status_board.h"
#include "fastcgi_server/fastcgi_status_page.h"

namespace xg {

// The workers as the dispatcher sees them.
class WorkerPool {
 public:
  virtual ~WorkerPool() = default;
  // Hands the request to a free worker; `token` names the connection when it comes back. False
  // when no worker is free.
  virtual bool Hand(const HandOff& request, uint64_t token) = 0;
};

class Dispatcher {
 public:
  using Clock = FastCgiConnection::Clock;

  static constexpr size_t kMaxConnections = 256;
  static constexpr auto kStopGrace = std::chrono::seconds(1);
  static constexpr auto kAcceptPauseFirst = std::chrono::milliseconds(50);
  static constexpr auto kAcceptPauseMost = std::chrono::seconds(1);
  // What a request that waited too long is told about the time to retry.
  static constexpr int kRetryAfterSeconds = 5;

  Dispatcher(int listen_fd, const FastCgiSettings& settings, const StatusBoard& board,
             WorkerPool& workers);

  // A reload's settings: for the connections accepted and the requests begun from now on.
  void Configure(const FastCgiSettings& settings);

  // Adds what it waits for to `polled`; TakePolled reads the results from the same place.
  void AddPolled(std::vector<pollfd>& polled, Clock::time_point now);
  void TakePolled(const std::vector<pollfd>& polled, Clock::time_point now);
  // The longest the loop may wait before a deadline passes; -1 for none.
  int MillisecondsToNextEvent(Clock::time_point now) const;
  // Answers the requests that waited too long and hands the queued ones to free workers.
  void Dispatch(Clock::time_point now);

  // The worker has answered the connection's request (see FastCgiConnection::Returned).
  void Returned(uint64_t token, bool usable, Clock::time_point now);
  // The worker ended while it held the connection: its request is lost; the connection closes in
  // order.
  void Lost(uint64_t token, Clock::time_point now);
  // Moves every deadline on by `time` that the process spent serving a request itself.
  void Excuse(Clock::duration time);

  void Stop(Clock::time_point now);
  // Closes every connection at once (a stop whose bound has passed).
  void Abandon();
  bool Finished() const;

  size_t ConnectionCount() const { return connections_.size(); }
  size_t QueuedCount() const;
  // The board's totals with the dispatcher's own counts of connections and queued requests.
  StatusTotals Totals() const;

 private:
  struct Held {
    std::unique_ptr<FastCgiConnection> connection;
    bool in_queue = false;
  };

  FastCgiConnection::Limits LimitsOf(const FastCgiSettings& settings) const;
  void AcceptArrived(Clock::time_point now);
  bool AcceptOne(Clock::time_point now);
  bool MakeRoom(Clock::time_point now);
  bool Allowed(const IpAddress& peer) const;
  // A connection whose request has all arrived: answered here when it asks for an operator's
  // page, else queued.
  void NoteIfQueued(uint64_t token, Held& held, Clock::time_point now);
  // Which connections may read this turn (the input budget).
  void ApplyInputBudget(Clock::time_point now);
  void DropClosedAndPastDeadline(Clock::time_point now);
  bool Stopping() const { return stop_began_.has_value(); }

  int listen_fd_;
  FastCgiSettings settings_;
  StatusPage page_;
  const StatusBoard& board_;
  WorkerPool& workers_;
  uint64_t next_token_ = 1;
  // By token: in the order accepted.
  std::map<uint64_t, Held> connections_;
  std::deque<uint64_t> queue_;
  // The connections polled in the last AddPolled, and where their entries begin.
  std::vector<uint64_t> polled_tokens_;
  size_t polled_first_ = 0;
  bool listen_polled_ = false;
  Clock::duration accept_pause_{0};
  Clock::time_point accept_after_;
  std::optional<Clock::time_point> stop_began_;
};

}  // namespace xg
