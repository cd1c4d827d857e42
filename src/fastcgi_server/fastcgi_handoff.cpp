#include "fastcgi_server/fastcgi_handoff.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "process/os_error.h"
#include "process/write_all.h"

namespace xg {
namespace {

// A request up to this size travels in its message: far below the socket's buffer, so that the
// send never waits.
constexpr size_t kInlineBytes = 32 * 1024;

struct HandOffHeader {
  uint32_t request_id;
  uint8_t keep_connection;
  // Whether the parameters and the body are in the memory file sent with the message.
  uint8_t in_file;
  uint64_t params_size;
  uint64_t body_size;
};

// Closes the descriptor when it leaves the scope unless released.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The read loop of the memory file that WriteAll filled.
bool ReadWhole(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = ::read(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// One message with up to two descriptors.
bool SendWithDescriptors(int channel, const iovec* parts, size_t count, const int* fds,
                         size_t fd_count) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(parts);
  message.msg_iovlen = count;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  if (fd_count > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(fd_count * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(fd_count * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, fd_count * sizeof(int));
  }
  ssize_t sent;
  do {
    sent = ::sendmsg(channel, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent >= 0;
}

}  // namespace

void MakeWorkerChannel(int ends[2]) {
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) < 0) RaiseLastOsError();
}

bool SendHandOff(int channel, const HandOff& request) {
  HandOffHeader header{static_cast<uint32_t>(request.request_id),
                       static_cast<uint8_t>(request.keep_connection ? 1 : 0), 0,
                       request.params.size(), request.body.size()};
  const size_t size = request.params.size() + request.body.size();
  if (size <= kInlineBytes) {
    const iovec parts[] = {{&header, sizeof header},
                           {const_cast<char*>(request.params.data()), request.params.size()},
                           {const_cast<char*>(request.body.data()), request.body.size()}};
    return SendWithDescriptors(channel, parts, 3, &request.connection_fd, 1);
  }
  const OwnedFd file(::memfd_create("xmlgateway-request", MFD_CLOEXEC));
  if (file.get() < 0 || !WriteAll(file.get(), request.params.data(), request.params.size()) ||
      !WriteAll(file.get(), request.body.data(), request.body.size()) ||
      ::lseek(file.get(), 0, SEEK_SET) != 0)
    return false;
  header.in_file = 1;
  const iovec part{&header, sizeof header};
  const int fds[] = {request.connection_fd, file.get()};
  return SendWithDescriptors(channel, &part, 1, fds, 2);
}

std::optional<HandOff> ReceiveHandOff(int channel) {
  std::vector<char> buffer(sizeof(HandOffHeader) + kInlineBytes);
  iovec part{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  int fds[2] = {-1, -1};
  size_t fd_count = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    fd_count = std::min<size_t>(2, (header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    std::memcpy(fds, CMSG_DATA(header), fd_count * sizeof(int));
  }
  OwnedFd connection(fds[0]);
  const OwnedFd file(fds[1]);
  HandOffHeader header{};
  if (static_cast<size_t>(got) < sizeof header || connection.get() < 0) return std::nullopt;
  std::memcpy(&header, buffer.data(), sizeof header);
  HandOff request;
  request.request_id = static_cast<int>(header.request_id);
  request.keep_connection = header.keep_connection != 0;
  request.params.resize(header.params_size);
  request.body.resize(header.body_size);
  if (header.in_file != 0) {
    if (file.get() < 0 || !ReadWhole(file.get(), request.params.data(), header.params_size) ||
        !ReadWhole(file.get(), request.body.data(), header.body_size))
      return std::nullopt;
  } else {
    if (static_cast<size_t>(got) != sizeof header + header.params_size + header.body_size)
      return std::nullopt;
    const char* at = buffer.data() + sizeof header;
    request.params.assign(at, header.params_size);
    request.body.assign(at + header.params_size, header.body_size);
  }
  request.connection_fd = connection.release();
  return request;
}

bool SendWorkerMessage(int channel, const WorkerMessage& message) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(message.note),
                            static_cast<uint8_t>(message.connection_usable ? 1 : 0)};
  ssize_t sent;
  do {
    sent = ::send(channel, bytes, sizeof bytes, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof bytes);
}

std::optional<WorkerMessage> ReceiveWorkerMessage(int channel, bool& ended) {
  uint8_t bytes[2];
  ssize_t got;
  do {
    got = ::recv(channel, bytes, sizeof bytes, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ended = true;
  if (got != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
  WorkerMessage message;
  message.note = static_cast<WorkerNote>(bytes[0]);
  message.connection_usable = bytes[1] != 0;
  return message;
}

}  // namespace xg
