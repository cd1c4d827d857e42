#include "fastcgi_server/fastcgi_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fastcgi_wire/fastcgi_record.h"
#include "host/cgi_request.h"

namespace xg {
namespace {

using namespace fastcgi;

// Input read at a time, and the reads of one connection in one turn: the others are read in
// between, whatever one of them sends.
constexpr size_t kReadChunk = 65536;
constexpr int kReadsPerTurn = 4;

// The text up to its first byte 0, as an environment variable holds it.
std::string UpToNul(std::string_view text) {
  return std::string(text.substr(0, std::min(text.find('\0'), text.size())));
}

}  // namespace

FastCgiConnection::FastCgiConnection(int fd, const Limits& limits, Clock::time_point now)
    : fd_(fd), limits_(limits), last_activity_(now) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

void FastCgiConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

short FastCgiConnection::Events(bool may_read) const {
  if (fd_ < 0) return 0;
  short events = outbox_.empty() ? 0 : POLLOUT;
  switch (state_) {
    case State::kIdle:
    case State::kParams:
    case State::kBody:
      if (may_read) events |= POLLIN;
      break;
    case State::kLingering:
      if (outbox_.empty()) events |= POLLIN;
      break;
    case State::kQueued:
      events |= POLLRDHUP;
      break;
    case State::kServed:
      break;
  }
  return events;
}

void FastCgiConnection::Handle(short revents, Clock::time_point now) {
  if (fd_ < 0 || revents == 0 || state_ == State::kServed) return;
  if (revents & POLLOUT) FlushOutbox();
  if (fd_ < 0) return;
  if (state_ == State::kQueued) {
    // The peer went while its request waited: nothing can reach it any more.
    if (revents & (POLLRDHUP | POLLHUP | POLLERR)) Close();
    return;
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    if (state_ == State::kLingering)
      DropLingeringInput();
    else
      ReadArrived(now);
  }
}

FastCgiConnection::Clock::time_point FastCgiConnection::Deadline() const {
  if (held_since_) return Clock::time_point::max();
  switch (state_) {
    case State::kParams:
    case State::kBody:
      return request_deadline_;
    case State::kQueued:
    case State::kServed:
      return Clock::time_point::max();
    case State::kIdle:
    case State::kLingering:
      break;
  }
  return last_activity_ + limits_.timeout;
}

bool FastCgiConnection::CloseIfPastDeadline(Clock::time_point now) {
  if (fd_ < 0 || now < Deadline()) return false;
  Close();
  return true;
}

void FastCgiConnection::Hold(bool held, Clock::time_point now) {
  if (held && !held_since_) held_since_ = now;
  if (!held && held_since_) {
    Excuse(now - *held_since_);
    held_since_.reset();
  }
}

void FastCgiConnection::Excuse(Clock::duration time) {
  last_activity_ += time;
  request_began_ += time;
  request_deadline_ += time;
}

void FastCgiConnection::ReadArrived(Clock::time_point now) {
  for (int reads = 0;
       reads < kReadsPerTurn && fd_ >= 0 && (state_ == State::kIdle || ReceivingRequest());
       ++reads) {
    const Input input = ReadSome();
    if (input == Input::kPending) break;
    if (input == Input::kEnded || !TakeRecords(now)) Close();
  }
}

FastCgiConnection::Input FastCgiConnection::ReadSome() {
  // The records already taken are dropped before more is read, so that the input holds at most
  // part of one record and one read whatever the peer sends.
  if (input_start_ > 0) {
    input_.erase(0, input_start_);
    input_start_ = 0;
  }
  const size_t had = input_.size();
  input_.resize(had + kReadChunk);
  ssize_t got;
  do {
    got = ::recv(fd_, &input_[had], kReadChunk, 0);
  } while (got < 0 && errno == EINTR);
  input_.resize(had + (got > 0 ? static_cast<size_t>(got) : 0));
  if (got > 0) return Input::kArrived;
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Input::kPending;
  return Input::kEnded;
}

bool FastCgiConnection::TakeRecords(Clock::time_point now) {
  while (fd_ >= 0 && (state_ == State::kIdle || ReceivingRequest())) {
    const char* at = input_.data() + input_start_;
    const size_t waiting = input_.size() - input_start_;
    if (waiting < kHeaderSize) return true;
    const RecordHeader header = DecodeHeader(at);
    if (header.version != kVersion) return false;
    if (waiting < header.RecordSize()) return true;
    input_start_ += header.RecordSize();
    // The view stays valid: nothing changes the input while the record is taken.
    if (!TakeRecord(header.type, header.request_id,
                    std::string_view(at + kHeaderSize, header.content_length), now))
      return false;
  }
  return true;
}

bool FastCgiConnection::TakeRecord(unsigned char type, int id, std::string_view content,
                                   Clock::time_point now) {
  if (id == 0) return TakeManagementRecord(type, content);
  if (state_ == State::kIdle) {
    // Records of a request that is not (or no longer) being received are dropped.
    return type == kBeginRequest ? TakeBeginning(id, content, now) : true;
  }
  if (id != request_id_ || type == kBeginRequest) {
    // One request at a time on a connection: a second one is refused.
    return type == kBeginRequest ? SendEnd(id, kCantMultiplex) : true;
  }
  return TakeRequestRecord(type, content, now);
}

bool FastCgiConnection::TakeManagementRecord(unsigned char type, std::string_view content) {
  if (type != kGetValues) {
    const char unknown[kEndBodySize] = {static_cast<char>(type)};
    return Send(kUnknownType, 0, std::string_view(unknown, sizeof unknown));
  }
  // Only the names asked for are answered.
  const std::string most = std::to_string(limits_.max_connections);
  std::string answer;
  const bool well_formed = ForEachPair(content, [&](std::string_view name, std::string_view) {
    if (name == "FCGI_MAX_CONNS" || name == "FCGI_MAX_REQS")
      AppendPair(answer, std::string(name), most);
    if (name == "FCGI_MPXS_CONNS") AppendPair(answer, std::string(name), "0");
  });
  return well_formed && Send(kGetValuesResult, 0, answer);
}

bool FastCgiConnection::TakeBeginning(int id, std::string_view content, Clock::time_point now) {
  if (content.size() < kBeginBodySize) return false;
  const int role =
      (static_cast<unsigned char>(content[0]) << 8) | static_cast<unsigned char>(content[1]);
  keep_connection_ = (static_cast<unsigned char>(content[2]) & kKeepConnection) != 0;
  if (role != kResponder) {
    if (!SendEnd(id, kUnknownRole)) return false;
    if (!keep_connection_) Linger(now);
    return true;
  }
  request_id_ = id;
  state_ = State::kParams;
  request_began_ = now;
  request_deadline_ = request_began_ + limits_.timeout;
  bytes_since_progress_ = 0;
  return true;
}

bool FastCgiConnection::TakeRequestRecord(unsigned char type, std::string_view content,
                                          Clock::time_point now) {
  NoteProgress(kHeaderSize + content.size(), now);
  if (type == kAbortRequest) {
    // Aborted before it was served: ended without an answer.
    SendEnding(now);
    return fd_ >= 0;
  }
  if (type == kParams && state_ == State::kParams) {
    if (content.empty()) return TakeParams(now);
    if (params_stream_.size() + content.size() > kMaxParamBytes) return false;
    params_stream_.append(content);
  } else if (type == kStdin && state_ == State::kBody) {
    body_.append(content);
    if (content.empty() || BodyComplete()) BecomeQueued(now);
  }
  // Anything else of the request (its body before its parameters are complete) is dropped.
  return true;
}

bool FastCgiConnection::TakeParams(Clock::time_point now) {
  params_.clear();
  const bool well_formed =
      ForEachPair(params_stream_, [this](std::string_view name, std::string_view value) {
        params_.emplace(UpToNul(name), UpToNul(value));
      });
  if (!well_formed) return false;
  state_ = State::kBody;
  if (BodyComplete()) BecomeQueued(now);
  return true;
}

void FastCgiConnection::NoteProgress(size_t bytes, Clock::time_point now) {
  bytes_since_progress_ += bytes;
  if (bytes_since_progress_ < kProgressBytes) return;
  bytes_since_progress_ = 0;
  last_activity_ = now;
  request_deadline_ = std::min(last_activity_ + limits_.timeout,
                               request_began_ + kMostTimeoutsPerRequest * limits_.timeout);
}

bool FastCgiConnection::BodyComplete() const {
  // A body past max-request-bytes is refused, or read only as far as its declared length: the
  // rest is not kept.
  if (body_.size() > limits_.max_body_bytes) return true;
  const std::string* length = Param("CONTENT_LENGTH");
  const std::optional<uint64_t> declared = length ? ClaimedContentLength(*length) : std::nullopt;
  return declared && (*declared > limits_.max_body_bytes || body_.size() >= *declared);
}

void FastCgiConnection::BecomeQueued(Clock::time_point now) {
  state_ = State::kQueued;
  queued_since_ = now;
}

const std::string* FastCgiConnection::Param(const std::string& name) const {
  const auto found = params_.find(name);
  return found == params_.end() ? nullptr : &found->second;
}

bool FastCgiConnection::EndIfAbandoned(Clock::time_point now) {
  if (fd_ < 0) return true;
  // What was read and not yet taken, then what waits on the socket, looked at without taking it.
  std::string waiting = input_.substr(input_start_);
  char peeked[4096];
  const ssize_t got = ::recv(fd_, peeked, sizeof peeked, MSG_PEEK | MSG_DONTWAIT);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    Close();
    return true;
  }
  if (got > 0) waiting.append(peeked, static_cast<size_t>(got));
  for (size_t at = 0; at + kHeaderSize <= waiting.size();) {
    const RecordHeader header = DecodeHeader(waiting.data() + at);
    if (header.type == kAbortRequest && header.request_id == request_id_) {
      SendEnding(now);
      return true;
    }
    at += header.RecordSize();
  }
  return false;
}

void FastCgiConnection::Answer(std::string_view answer, Clock::time_point now) {
  for (size_t at = 0; at < answer.size(); at += kMaxContent)
    if (!Send(kStdout, request_id_, answer.substr(at, kMaxContent))) return;
  SendEnding(now);
}

bool FastCgiConnection::HandTo(const std::function<bool(const HandOff&)>& hand) {
  HandOff request;
  request.connection_fd = fd_;
  request.request_id = request_id_;
  request.keep_connection = keep_connection_;
  request.params.swap(params_stream_);
  request.body.swap(body_);
  if (!hand(request)) {
    params_stream_.swap(request.params);
    body_.swap(request.body);
    return false;
  }
  params_.clear();
  state_ = State::kServed;
  return true;
}

void FastCgiConnection::Returned(bool usable, Clock::time_point now) {
  if (!usable) {
    Close();
    return;
  }
  AfterRequest(now);
  // What arrived behind the request (on a kept connection) is taken now: the socket may have
  // nothing more to show.
  if (state_ == State::kIdle && !TakeRecords(now)) Close();
}

void FastCgiConnection::AfterRequest(Clock::time_point now) {
  request_id_ = 0;
  params_.clear();
  std::string().swap(params_stream_);
  std::string().swap(body_);
  last_activity_ = now;
  state_ = State::kIdle;
  if (!keep_connection_) Linger(now);
}

void FastCgiConnection::Linger(Clock::time_point now) {
  if (fd_ < 0) return;
  state_ = State::kLingering;
  lingered_bytes_ = 0;
  last_activity_ = now;
  input_.clear();
  input_start_ = 0;
  if (outbox_.empty())
    ::shutdown(fd_, SHUT_WR);
  else
    shut_after_outbox_ = true;
}

void FastCgiConnection::DropLingeringInput() {
  char dropped[kReadChunk / 4];
  for (;;) {
    const ssize_t got = ::recv(fd_, dropped, sizeof dropped, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got > 0) lingered_bytes_ += static_cast<size_t>(got);
    if (got <= 0 || lingered_bytes_ > kMaxLingerBytes) break;
  }
  Close();
}

bool FastCgiConnection::Send(unsigned char type, int id, std::string_view content) {
  if (fd_ < 0) return false;
  char header[kHeaderSize];
  EncodeHeader(header, type, id, content.size());
  outbox_.append(header, kHeaderSize);
  outbox_.append(content);
  FlushOutbox();
  if (outbox_.size() > kMaxOutboxBytes) Close();
  return fd_ >= 0;
}

bool FastCgiConnection::SendEnd(int id, unsigned char protocol_status) {
  char end[kEndBodySize];
  EncodeEndBody(end, 0, static_cast<ProtocolStatus>(protocol_status));
  return Send(kEndRequest, id, std::string_view(end, sizeof end));
}

void FastCgiConnection::SendEnding(Clock::time_point now) {
  // The stream's end (an empty record) and the request's end.
  if (Send(kStdout, request_id_, {}) && SendEnd(request_id_, kRequestComplete)) AfterRequest(now);
}

void FastCgiConnection::FlushOutbox() {
  size_t sent_bytes = 0;
  while (sent_bytes < outbox_.size()) {
    const ssize_t sent =
        ::send(fd_, outbox_.data() + sent_bytes, outbox_.size() - sent_bytes, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (sent <= 0) {
      outbox_.clear();
      Close();
      return;
    }
    sent_bytes += static_cast<size_t>(sent);
  }
  outbox_.erase(0, sent_bytes);
  if (outbox_.empty() && shut_after_outbox_) {
    shut_after_outbox_ = false;
    ::shutdown(fd_, SHUT_WR);
  }
}

}  // namespace xg
