#include "fastcgi_server/fastcgi_answer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "fastcgi_wire/fastcgi_record.h"

namespace xg {
namespace {

using namespace fastcgi;

// Answer bytes gathered before a record is sent: large enough that a long answer takes few
// writes, small enough to stay in one record.
constexpr size_t kAnswerRecordBytes = 32768;

// The text up to its first byte 0, as an environment variable holds it.
std::string UpToNul(std::string_view text) {
  return std::string(text.substr(0, std::min(text.find('\0'), text.size())));
}

// What is left to the deadline, as poll takes it: never negative (which would wait without end),
// at most the largest int.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace

FastCgiAnswer::FastCgiAnswer(HandOff request, std::chrono::milliseconds timeout)
    : fd_(request.connection_fd),
      request_id_(request.request_id),
      timeout_(timeout),
      body_(std::move(request.body)) {
  well_formed_ = ForEachPair(request.params, [this](std::string_view name, std::string_view value) {
    params_.emplace(UpToNul(name), UpToNul(value));
  });
}

FastCgiAnswer::~FastCgiAnswer() {
  if (fd_ >= 0) ::close(fd_);
}

const std::string* FastCgiAnswer::Param(const std::string& name) const {
  const auto found = params_.find(name);
  return found == params_.end() ? nullptr : &found->second;
}

long FastCgiAnswer::ReadBody(char* buffer, size_t count) {
  const size_t taken = std::min(count, body_.size() - body_start_);
  std::memcpy(buffer, body_.data() + body_start_, taken);
  body_start_ += taken;
  return static_cast<long>(taken);
}

bool FastCgiAnswer::SendBytes(const char* data, size_t size) {
  if (answer_deadline_ == Clock::time_point::max())
    answer_deadline_ = Clock::now() + kMostTimeoutsPerAnswer * timeout_;
  auto give_up_at = std::min(Clock::now() + timeout_, answer_deadline_);
  while (size > 0) {
    const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (sent > 0) {
      data += sent;
      size -= static_cast<size_t>(sent);
      give_up_at = std::min(Clock::now() + timeout_, answer_deadline_);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int wait = MillisecondsUntil(give_up_at);
      pollfd ready{fd_, POLLOUT, 0};
      if (wait > 0 && (::poll(&ready, 1, wait) >= 0 || errno == EINTR)) continue;
    }
    return false;
  }
  return true;
}

bool FastCgiAnswer::FlushAnswer() {
  // An aborted request's answer is not wanted: it is dropped, and the request's end still goes.
  // The web server's abort may wait unread behind the request's records.
  if (!aborted_ && !failed_ && ClientGone()) aborted_ = true;
  if (aborted_) answer_.clear();
  if (answer_.empty() || failed_) return !failed_;
  if (answer_state_) answer_state_->TakeOutputForAnswer();
  std::string wire;
  wire.reserve(answer_.size() + kHeaderSize);
  char header[kHeaderSize];
  EncodeHeader(header, kStdout, request_id_, answer_.size());
  wire.append(header, kHeaderSize);
  wire.append(answer_);
  answer_.clear();
  if (!SendBytes(wire.data(), wire.size())) failed_ = true;
  return !failed_;
}

bool FastCgiAnswer::Write(const char* data, size_t size) {
  while (size > 0) {
    if (failed_ || aborted_) return false;
    const size_t piece = std::min(size, kAnswerRecordBytes - answer_.size());
    answer_.append(data, piece);
    data += piece;
    size -= piece;
    if (answer_.size() == kAnswerRecordBytes && !FlushAnswer()) return false;
  }
  return !failed_ && !aborted_;
}

bool FastCgiAnswer::End() {
  if (FlushAnswer()) {
    // The stream's end (an empty record) and the request's end go out in one write.
    char ending[2 * kHeaderSize + kEndBodySize];
    EncodeHeader(ending, kStdout, request_id_, 0);
    EncodeHeader(ending + kHeaderSize, kEndRequest, request_id_, kEndBodySize);
    EncodeEndBody(ending + 2 * kHeaderSize, 0, kRequestComplete);
    if (!SendBytes(ending, sizeof ending)) failed_ = true;
  }
  return !failed_;
}

bool FastCgiAnswer::ClientGone() const {
  if (failed_) return true;
  char peeked[4096];
  const ssize_t got = ::recv(fd_, peeked, sizeof peeked, MSG_PEEK | MSG_DONTWAIT);
  // The end of the input counts as gone: a peer that only half-closes (shutdown SHUT_WR) and still
  // waits for the answer would lose it, which lighttpd, nginx and Apache do not do.
  if (got == 0) return true;
  if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
  for (size_t at = 0; got > 0 && at + kHeaderSize <= static_cast<size_t>(got);) {
    const RecordHeader header = DecodeHeader(peeked + at);
    if (header.type == kAbortRequest && header.request_id == request_id_) return true;
    at += header.RecordSize();
  }
  return false;
}

}  // namespace xg
