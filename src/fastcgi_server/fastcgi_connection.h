// One connection from a web server as the dispatcher holds it, spoken in FastCGI 1.0 records by a
// responder that serves one request at a time on it (it does not multiplex: FCGI_MPXS_CONNS is
// 0). The records are read here rather than by a FastCGI library so that every length is checked
// before memory is taken for it and no read or write ever waits: the dispatcher holds every
// connection of the service in one loop.
// Input is buffered and read only as it arrives; a request is queued for a worker once its
// parameters and its body have all arrived, and handed to the worker with the connection (see
// fastcgi_handoff.h), which writes the answer and hands the connection back. Until then a
// connection costs a descriptor and its buffers, and a silent or slow one holds no other up.
// What a peer sends is checked before anything is kept: a record has at most 65535 bytes by its
// format, the parameters of a request at most kMaxParamBytes in all, its body at most the
// configured max-request-bytes (and one record), and every name and value length must lie within
// the parameters received. A connection that breaks a rule is closed; the service goes on.
// Deadlines measure the client's silence only (`timeout`: read-timeout-seconds): a connection
// that begins no request within the timeout of its accept or of its last request's end is
// closed. From FCGI_BEGIN_REQUEST, the request's records must keep coming: the deadline is the
// timeout after the beginning, and moves to the timeout after each further kProgressBytes of the
// request that arrive, but never past kMostTimeoutsPerRequest timeouts after the beginning. No
// deadline runs while the request waits for its worker or is served, or while the service holds
// the connection's input back (see Hold).
// What the dispatcher writes itself (management records, the ends of refused and aborted
// requests, the answers it gives without a worker) waits in an outbox that is sent as the peer
// reads; a peer that lets more than kMaxOutboxBytes pile up is closed.
// A connection that ends after an answer shuts its side first and drops what still arrives
// (kMaxLingerBytes, for at most the timeout) until the peer closes: a close with unread input
// would send a reset, which may destroy the answer before the peer has read it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "fastcgi_server/fastcgi_handoff.h"

namespace xg {

class FastCgiConnection {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr size_t kMaxParamBytes = size_t{1} << 20;
  // The request's bytes that count as progress and move its deadline.
  static constexpr size_t kProgressBytes = 4096;
  // However steady its progress, a request has all arrived within this many timeouts.
  static constexpr int kMostTimeoutsPerRequest = 10;
  // What a closing connection drops of its input at most before it closes anyway.
  static constexpr size_t kMaxLingerBytes = size_t{1} << 20;
  // What the dispatcher's own answers may hold unsent.
  static constexpr size_t kMaxOutboxBytes = size_t{1} << 20;

  struct Limits {
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    // max-request-bytes: the body kept at most (and one record).
    uint64_t max_body_bytes = uint64_t{16} << 20;
    // What FCGI_GET_VALUES answers for FCGI_MAX_CONNS and FCGI_MAX_REQS.
    size_t max_connections = 256;
  };

  // Takes the descriptor of an accepted connection (made non-blocking here; closed at the end).
  FastCgiConnection(int fd, const Limits& limits, Clock::time_point now);
  ~FastCgiConnection() { Close(); }
  FastCgiConnection(const FastCgiConnection&) = delete;
  FastCgiConnection& operator=(const FastCgiConnection&) = delete;

  // After a reload: the limits of the requests that begin from now on.
  void SetLimits(const Limits& limits) { limits_ = limits; }

  // -1 once closed.
  int fd() const { return fd_; }
  // What to poll for: its input while it may read (`may_read`: the input budget; a closing
  // connection always drains), its outbox while it holds any, its peer's going while its request
  // is queued; nothing while a worker holds it.
  short Events(bool may_read) const;
  // Reads, writes and notes what poll reported.
  void Handle(short revents, Clock::time_point now);

  // Whether part of a request has arrived, and not all of it.
  bool ReceivingRequest() const { return state_ == State::kParams || state_ == State::kBody; }
  // Whether its request has all arrived and waits for a worker.
  bool Queued() const { return state_ == State::kQueued; }
  // Whether it can be handed to a worker now: queued, nothing of its own left to send.
  bool ReadyToHand() const { return Queued() && outbox_.empty(); }
  bool OutboxEmpty() const { return outbox_.empty(); }
  bool Served() const { return state_ == State::kServed; }
  // Whether it only waits for its peer to close after its last answer.
  bool Closing() const { return state_ == State::kLingering; }
  Clock::time_point QueuedSince() const { return queued_since_; }
  Clock::time_point RequestBegan() const { return request_began_; }
  Clock::time_point LastActivity() const { return last_activity_; }
  // When it is closed unless something arrives: Clock::time_point::max() while its request is
  // queued or served, or while it is held.
  Clock::time_point Deadline() const;
  // Closes the connection when `now` is past its deadline; answers whether it did.
  bool CloseIfPastDeadline(Clock::time_point now);
  // Request input the connection holds: what was read and not taken, the parameters, the body.
  size_t HeldBytes() const { return input_.size() + params_stream_.size() + body_.size(); }
  // While held, the service does not read it (its input budget is spent): the time is not the
  // client's silence, and its deadlines move on by as much when it is let go.
  void Hold(bool held, Clock::time_point now);
  // Moves every deadline on by `time` the process spent elsewhere (a process that serves its
  // requests itself).
  void Excuse(Clock::duration time);

  // The queued request's parameter (up to a byte 0, as an environment holds it); nullptr when
  // absent.
  const std::string* Param(const std::string& name) const;
  // Whether the web server aborted the queued request or went away: its abort record or the
  // connection's end waits behind the request. The request is then ended without an answer.
  bool EndIfAbandoned(Clock::time_point now);
  // Answers the queued request here (FCGI_STDOUT of `answer`, then the request's end).
  void Answer(std::string_view answer, Clock::time_point now);
  // Offers the queued request to `hand` (which passes it to a worker); once it took it, the
  // connection is the worker's until Returned. False when it did not.
  bool HandTo(const std::function<bool(const HandOff&)>& hand);
  // The worker has sent the answer and the request's end: the connection is read again, or
  // closed when the worker could not use it (`usable` false) or the web server does not keep it.
  void Returned(bool usable, Clock::time_point now);
  // The connection closes after its current request's end, even when the web server keeps it.
  void CloseAfterRequest() { keep_connection_ = false; }
  // Closes in order: its side shut, the peer's close awaited (see above).
  void Linger(Clock::time_point now);
  void Close();

 private:
  enum class State {
    kIdle,       // no request begun
    kParams,     // begun, its parameters arriving
    kBody,       // its parameters complete, its body arriving
    kQueued,     // all arrived: waits for a worker
    kServed,     // a worker holds the connection
    kLingering,  // answered; its side shut, waiting for the peer's close
  };

  enum class Input {
    kArrived,  // bytes were read
    kPending,  // nothing more has arrived
    kEnded,    // the connection ended or failed
  };

  void ReadArrived(Clock::time_point now);
  // One read of what has arrived into the input.
  Input ReadSome();
  // Takes the whole records in the input, up to a queued request. False when the connection must
  // close at once.
  bool TakeRecords(Clock::time_point now);
  bool TakeRecord(unsigned char type, int id, std::string_view content, Clock::time_point now);
  bool TakeManagementRecord(unsigned char type, std::string_view content);
  bool TakeBeginning(int id, std::string_view content, Clock::time_point now);
  bool TakeRequestRecord(unsigned char type, std::string_view content, Clock::time_point now);
  // The parameters complete: parsed, and the body awaited unless it is not needed.
  bool TakeParams(Clock::time_point now);
  void NoteProgress(size_t bytes, Clock::time_point now);
  // Whether the body that arrived is all the request will read: as long as the parameters'
  // CONTENT_LENGTH says, or past max-request-bytes.
  bool BodyComplete() const;
  void BecomeQueued(Clock::time_point now);
  // Back to no request after one ended; lingers unless the connection is kept.
  void AfterRequest(Clock::time_point now);
  void DropLingeringInput();

  // Adds records to the outbox and sends what the peer takes; false when the outbox is past its
  // bound (the connection is then closed).
  bool Send(unsigned char type, int id, std::string_view content);
  bool SendEnd(int id, unsigned char protocol_status);
  void SendEnding(Clock::time_point now);
  void FlushOutbox();

  int fd_;
  Limits limits_;
  State state_ = State::kIdle;
  std::string input_;
  size_t input_start_ = 0;
  std::string outbox_;
  // Shut the side once the outbox is sent (the connection lingers then).
  bool shut_after_outbox_ = false;
  Clock::time_point last_activity_;
  Clock::time_point queued_since_;
  Clock::time_point request_began_;
  Clock::time_point request_deadline_;
  std::optional<Clock::time_point> held_since_;
  size_t bytes_since_progress_ = 0;
  size_t lingered_bytes_ = 0;
  int request_id_ = 0;
  bool keep_connection_ = false;
  std::string params_stream_;
  std::unordered_map<std::string, std::string> params_;
  std::string body_;
};

}  // namespace xg
