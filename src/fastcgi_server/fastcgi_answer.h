// One request as a worker holds it: handed over by the dispatcher with the connection's
// descriptor (see fastcgi_handoff.h), read from memory, and answered by writing FCGI_STDOUT
// records and the request's end to the connection directly. The dispatcher does not touch the
// connection meanwhile; the worker hands it back after the end.
// A write of the answer waits for the web server at most the read timeout without progress, and
// the whole answer at most kMostTimeoutsPerAnswer timeouts: a reader that takes longer loses the
// answer and its connection, and frees the worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "fastcgi_server/fastcgi_handoff.h"
#include "process/fatal_signals.h"

namespace xg {

class FastCgiAnswer {
 public:
  using Clock = std::chrono::steady_clock;
  // However steady its progress, an answer has gone out within this many timeouts.
  static constexpr int kMostTimeoutsPerAnswer = 10;

  // Takes the request and its descriptor (closed at the end: the dispatcher keeps its own).
  FastCgiAnswer(HandOff request, std::chrono::milliseconds timeout);
  ~FastCgiAnswer();
  FastCgiAnswer(const FastCgiAnswer&) = delete;
  FastCgiAnswer& operator=(const FastCgiAnswer&) = delete;

  int fd() const { return fd_; }
  int RequestId() const { return request_id_; }
  // Whether the parameters were well formed (the dispatcher checked them: always, but for a
  // worker that cannot trust its channel).
  bool WellFormed() const { return well_formed_; }
  // The parameter's value (up to a byte 0, as an environment holds it); nullptr when absent.
  const std::string* Param(const std::string& name) const;
  // Up to `count` bytes of the body: the number read, 0 at its end.
  long ReadBody(char* buffer, size_t count);

  // The fault handler's state of the request, whose answer's stream is taken before the
  // answer's first bytes are sent; nullptr for none.
  void NoteAnswerStartIn(RequestFaultState* state) { answer_state_ = state; }
  // Adds to the answer (FCGI_STDOUT); full records are sent as they fill. False once the
  // connection has failed or the request was aborted.
  bool Write(const char* data, size_t size);
  // Sends the rest of the answer, its end and the request's end (FCGI_END_REQUEST). Answers
  // whether the connection can carry another request.
  bool End();

  // Safe from another thread while the request is served, and reads nothing: whether the web
  // server has gone (the connection closed or failed) or aborted the request (its
  // FCGI_ABORT_REQUEST waits to be read).
  bool ClientGone() const;

 private:
  bool SendBytes(const char* data, size_t size);
  bool FlushAnswer();

  int fd_;
  int request_id_;
  bool well_formed_ = true;
  std::chrono::milliseconds timeout_;
  // Set at the first write: the whole answer's bound runs from there.
  Clock::time_point answer_deadline_ = Clock::time_point::max();
  bool aborted_ = false;
  bool failed_ = false;
  std::unordered_map<std::string, std::string> params_;
  std::string body_;
  size_t body_start_ = 0;
  // Answer bytes not yet sent.
  std::string answer_;
  RequestFaultState* answer_state_ = nullptr;
};

}  // namespace xg
