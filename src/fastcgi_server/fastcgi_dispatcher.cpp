#include "fastcgi_server/fastcgi_dispatcher.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

#include "process/os_error.h"

namespace xg {
namespace {

// Connections accepted in one turn: the others are read in between.
constexpr int kAcceptsPerTurn = 16;

std::string UnavailableAnswer() {
  const std::string body = "Service Unavailable: every worker is busy\n";
  return "Status: 503 Service Unavailable\r\nRetry-After: " +
         std::to_string(Dispatcher::kRetryAfterSeconds) +
         "\r\nContent-Type: text/plain\r\nCache-Control: no-store\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

int MillisecondsUntil(Dispatcher::Clock::time_point at, Dispatcher::Clock::time_point now) {
  const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
  return static_cast<int>(std::clamp<int64_t>(left + 1, 0, std::numeric_limits<int>::max()));
}

}  // namespace

Dispatcher::Dispatcher(int listen_fd, const FastCgiSettings& settings, const StatusBoard& board,
                       WorkerPool& workers)
    : listen_fd_(listen_fd),
      settings_(settings),
      page_(settings),
      board_(board),
      workers_(workers) {}

FastCgiConnection::Limits Dispatcher::LimitsOf(const FastCgiSettings& settings) const {
  FastCgiConnection::Limits limits;
  limits.timeout = settings.timeout;
  limits.max_body_bytes = settings.max_body_bytes;
  limits.max_connections = kMaxConnections;
  return limits;
}

void Dispatcher::Configure(const FastCgiSettings& settings) {
  settings_ = settings;
  page_ = StatusPage(settings);
  for (auto& [token, held] : connections_) held.connection->SetLimits(LimitsOf(settings_));
}

size_t Dispatcher::QueuedCount() const {
  return static_cast<size_t>(
      std::count_if(connections_.begin(), connections_.end(),
                    [](const auto& entry) { return entry.second.connection->Queued(); }));
}

StatusTotals Dispatcher::Totals() const {
  StatusTotals totals = board_.Totals();
  // A connection that only waits for its peer's close after its answer no longer counts.
  totals.connections = static_cast<int>(
      std::count_if(connections_.begin(), connections_.end(),
                    [](const auto& entry) { return !entry.second.connection->Closing(); }));
  totals.queued = static_cast<int>(QueuedCount());
  return totals;
}

void Dispatcher::ApplyInputBudget(Clock::time_point now) {
  uint64_t held_bytes = 0;
  bool any_queued = false;
  const FastCgiConnection* oldest = nullptr;
  for (const auto& [token, held] : connections_) {
    const FastCgiConnection& connection = *held.connection;
    held_bytes += connection.HeldBytes();
    any_queued = any_queued || connection.Queued();
    if (connection.ReceivingRequest() &&
        (oldest == nullptr || connection.RequestBegan() < oldest->RequestBegan()))
      oldest = &connection;
  }
  const bool within = held_bytes < settings_.input_budget;
  for (auto& [token, held] : connections_) {
    FastCgiConnection& connection = *held.connection;
    const bool may_read = within || (!any_queued && &connection == oldest);
    connection.Hold(!may_read, now);
  }
}

void Dispatcher::AddPolled(std::vector<pollfd>& polled, Clock::time_point now) {
  ApplyInputBudget(now);
  listen_polled_ = !Stopping() && now >= accept_after_;
  polled.push_back({listen_polled_ ? listen_fd_ : -1, POLLIN, 0});
  polled_first_ = polled.size();
  polled_tokens_.clear();
  for (const auto& [token, held] : connections_) {
    const FastCgiConnection& connection = *held.connection;
    const short events = connection.Events(connection.Deadline() != Clock::time_point::max() ||
                                           !connection.ReceivingRequest());
    if (events == 0) continue;
    polled.push_back({connection.fd(), events, 0});
    polled_tokens_.push_back(token);
  }
}

void Dispatcher::TakePolled(const std::vector<pollfd>& polled, Clock::time_point now) {
  for (size_t i = 0; i < polled_tokens_.size(); ++i) {
    const pollfd& entry = polled[polled_first_ + i];
    if (entry.revents == 0) continue;
    const auto found = connections_.find(polled_tokens_[i]);
    if (found == connections_.end()) continue;
    found->second.connection->Handle(entry.revents, now);
    NoteIfQueued(found->first, found->second, now);
  }
  if (listen_polled_ && polled[polled_first_ - 1].revents != 0) AcceptArrived(now);
  DropClosedAndPastDeadline(now);
}

void Dispatcher::NoteIfQueued(uint64_t token, Held& held, Clock::time_point now) {
  FastCgiConnection& connection = *held.connection;
  if (!connection.Queued() || held.in_queue) return;
  // The page's own request does not count as queued.
  const auto totals = [this] {
    StatusTotals now = Totals();
    --now.queued;
    return now;
  };
  if (const std::optional<std::string> answer = page_.Answer(connection, totals)) {
    if (Stopping()) connection.CloseAfterRequest();
    connection.Answer(*answer, now);
    return;
  }
  held.in_queue = true;
  queue_.push_back(token);
}

void Dispatcher::AcceptArrived(Clock::time_point now) {
  for (int i = 0; i < kAcceptsPerTurn && AcceptOne(now); ++i) {
  }
}

bool Dispatcher::AcceptOne(Clock::time_point now) {
  if (connections_.size() >= kMaxConnections && !MakeRoom(now)) {
    // At the cap with nothing to give up: the next connection waits in the socket's backlog.
    accept_after_ = now + kAcceptPauseFirst;
    return false;
  }
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors or memory: the accept would fail at once again; pause, longer each
      // time it fails in a row.
      accept_pause_ = std::min<Clock::duration>(
          accept_pause_ == Clock::duration::zero() ? kAcceptPauseFirst : 2 * accept_pause_,
          kAcceptPauseMost);
      accept_after_ = now + accept_pause_;
    }
    return false;
  }
  accept_pause_ = Clock::duration::zero();
  if (!Allowed(AddressOf(peer))) {
    ::close(fd);
    return true;
  }
  connections_[next_token_++].connection =
      std::make_unique<FastCgiConnection>(fd, LimitsOf(settings_), now);
  return true;
}

bool Dispatcher::MakeRoom(Clock::time_point now) {
  // One that only waits for its peer's close, else the one quiet longest among the idle ones.
  FastCgiConnection* chosen = nullptr;
  for (auto& [token, held] : connections_) {
    FastCgiConnection* connection = held.connection.get();
    if (connection->Queued() || connection->Served() || connection->ReceivingRequest()) continue;
    if (chosen == nullptr || (connection->Closing() && !chosen->Closing()) ||
        (connection->Closing() == chosen->Closing() &&
         connection->LastActivity() < chosen->LastActivity()))
      chosen = connection;
  }
  if (chosen == nullptr) return false;
  chosen->Close();
  DropClosedAndPastDeadline(now);
  return true;
}

bool Dispatcher::Allowed(const IpAddress& peer) const {
  if (peer.family == AF_UNSPEC || settings_.allowed_clients.empty()) return true;
  return std::find(settings_.allowed_clients.begin(), settings_.allowed_clients.end(), peer) !=
         settings_.allowed_clients.end();
}

void Dispatcher::DropClosedAndPastDeadline(Clock::time_point now) {
  const bool grace_over = Stopping() && now >= *stop_began_ + kStopGrace;
  for (auto entry = connections_.begin(); entry != connections_.end();) {
    FastCgiConnection& connection = *entry->second.connection;
    connection.CloseIfPastDeadline(now);
    // A stopping service does not wait for its idle and closing connections' peers.
    if (grace_over && !connection.Queued() && !connection.Served() &&
        !connection.ReceivingRequest() && connection.OutboxEmpty())
      connection.Close();
    if (connection.fd() < 0)
      entry = connections_.erase(entry);
    else
      ++entry;
  }
}

void Dispatcher::Dispatch(Clock::time_point now) {
  // The requests that waited too long, wherever they are in the queue, are answered here.
  if (settings_.queue_bound.count() > 0) {
    for (const uint64_t token : queue_) {
      const auto found = connections_.find(token);
      if (found == connections_.end()) continue;
      FastCgiConnection& connection = *found->second.connection;
      if (!connection.Queued() || now - connection.QueuedSince() < settings_.queue_bound) continue;
      if (!connection.EndIfAbandoned(now)) connection.Answer(UnavailableAnswer(), now);
    }
  }
  while (!queue_.empty()) {
    const auto found = connections_.find(queue_.front());
    if (found == connections_.end() || !found->second.connection->Queued() ||
        found->second.connection->fd() < 0) {
      if (found != connections_.end()) found->second.in_queue = false;
      queue_.pop_front();
      continue;
    }
    FastCgiConnection& connection = *found->second.connection;
    if (!connection.ReadyToHand()) break;
    if (connection.EndIfAbandoned(now)) {
      // Ended, or closed: it is queued no more.
      found->second.in_queue = false;
      queue_.pop_front();
      continue;
    }
    // A stopping service keeps no connection after its answer.
    if (Stopping()) connection.CloseAfterRequest();
    const uint64_t token = found->first;
    if (!connection.HandTo([&](const HandOff& request) { return workers_.Hand(request, token); }))
      break;
    found->second.in_queue = false;
    queue_.pop_front();
  }
  DropClosedAndPastDeadline(now);
}

void Dispatcher::Returned(uint64_t token, bool usable, Clock::time_point now) {
  const auto found = connections_.find(token);
  if (found == connections_.end()) return;
  found->second.connection->Returned(usable, now);
  NoteIfQueued(token, found->second, now);
}

void Dispatcher::Lost(uint64_t token, Clock::time_point now) {
  const auto found = connections_.find(token);
  if (found == connections_.end()) return;
  found->second.connection->Linger(now);
}

void Dispatcher::Excuse(Clock::duration time) {
  for (auto& [token, held] : connections_) held.connection->Excuse(time);
}

void Dispatcher::Stop(Clock::time_point now) {
  if (Stopping()) return;
  stop_began_ = now;
}

void Dispatcher::Abandon() {
  connections_.clear();
  queue_.clear();
}

bool Dispatcher::Finished() const {
  return Stopping() && connections_.empty();
}

int Dispatcher::MillisecondsToNextEvent(Clock::time_point now) const {
  Clock::time_point next = Clock::time_point::max();
  if (stop_began_) next = std::min(next, *stop_began_ + kStopGrace);
  if (!listen_polled_ && !Stopping()) next = std::min(next, accept_after_);
  for (const auto& [token, held] : connections_) {
    const FastCgiConnection& connection = *held.connection;
    next = std::min(next, connection.Deadline());
    if (connection.Queued() && settings_.queue_bound.count() > 0)
      next = std::min(next, connection.QueuedSince() + settings_.queue_bound);
  }
  return next == Clock::time_point::max() ? -1 : MillisecondsUntil(next, now);
}

}  // namespace xg
