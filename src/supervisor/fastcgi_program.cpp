#include "supervisor/fastcgi_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "config/config_file.h"
#include "config/gateway_config.h"
#include "db/attachment_pool.h"
#include "fastcgi_server/fastcgi_dispatcher.h"
#include "fastcgi_server/fastcgi_settings.h"
#include "fastcgi_server/fastcgi_status_board.h"
#include "fastcgi_server/fastcgi_worker.h"
#include "fastcgi_server/ip_address.h"
#include "process/os_error.h"
#include "process/stop_signals.h"
#include "supervisor/fastcgi_supervisor.h"

namespace xg {
namespace {

constexpr int kListenBacklog = 64;

// A socket listening on `address`: "host:port" or ":port" (every address of the host), or the
// path of a Unix socket (a socket file left there by an earlier process is replaced). Raises
// EOSError when it cannot be opened.
int OpenListeningSocket(const std::string& address) {
  const size_t colon = address.rfind(':');
  if (address.front() == '/' || colon == std::string::npos) {
    sockaddr_un place{};
    place.sun_family = AF_UNIX;
    if (address.size() >= sizeof place.sun_path) RaiseLastOsError(ENAMETOOLONG);
    address.copy(place.sun_path, address.size());
    struct stat existing {};
    if (::lstat(address.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
      ::unlink(address.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) RaiseLastOsError();
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&place), sizeof place) < 0 ||
        ::listen(fd, kListenBacklog) < 0) {
      const int error = errno;
      ::close(fd);
      RaiseLastOsError(error);
    }
    return fd;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), address.c_str() + colon + 1, &hints,
                    &found) != 0 ||
      found == nullptr)
    RaiseLastOsError(EADDRNOTAVAIL);
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, &::freeaddrinfo);
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseLastOsError();
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, found->ai_addr, found->ai_addrlen) < 0 || ::listen(fd, kListenBacklog) < 0) {
    const int error = errno;
    ::close(fd);
    RaiseLastOsError(error);
  }
  return fd;
}

void MakeNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) RaiseLastOsError();
}

// The listening socket: descriptor 0 as a web server or systemd hands it ("-", or an empty
// address), or one opened for the address. Non-blocking, so that a connection another process
// of the same socket accepted first leaves this one waiting for the next instead of blocking in
// accept where no signal reaches it.
int ListeningSocket(const std::string& address) {
  const int fd = address.empty() || address == "-" ? STDIN_FILENO : OpenListeningSocket(address);
  MakeNonBlocking(fd);
  return fd;
}

// A socket that any host of the network can reach is opened only for the web servers the
// configuration lists: a FastCGI peer is trusted with every parameter of a request. Answers the
// refusal's text, or nothing for a socket that may listen.
std::optional<std::string> ListeningRefusal(int listen_fd, const LoadedGatewayConfig& config) {
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  if (::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&bound), &size) < 0) return std::nullopt;
  const IpAddress address = AddressOf(bound);
  if (address.family == AF_UNSPEC || IsLoopback(address) ||
      !FastCgiSettingsOf(config).allowed_clients.empty())
    return std::nullopt;
  const std::string shown =
      address.family == AF_INET6 ? "[" + AddressText(address) + "]" : AddressText(address);
  return "will not serve FastCGI on " + shown +
         ", which is not a loopback address: list the web servers' addresses in [fastcgi] "
         "allowed-clients of " +
         config.FileName() + ", or use a Unix socket";
}

// Writes the refusal to standard error and answers true when the socket may not listen.
bool RefusedToListen(int listen_fd, const LoadedGatewayConfig& config) {
  const std::optional<std::string> refusal = ListeningRefusal(listen_fd, config);
  if (!refusal) return false;
  const std::string line = "xmlgateway: " + *refusal + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  return true;
}

// The one worker of a process that a web server started: it runs each request as the dispatcher
// hands it, in the same process, and keeps the descriptor (the dispatcher's own).
class InProcessWorker : public WorkerPool {
 public:
  InProcessWorker(const Host& host, const FastCgiSettings& settings, StatusSlot& slot)
      : host_(host), settings_(settings), status_(slot, host.pool()) {}

  bool Hand(const HandOff& request, uint64_t token) override {
    HandOff own = request;
    own.connection_fd = ::dup(request.connection_fd);
    if (own.connection_fd < 0) return false;
    const auto started = Dispatcher::Clock::now();
    const bool usable = ServeHandedRequest(host_, std::move(own), settings_.timeout, status_);
    returned_.push_back({token, usable});
    RunAfterAnswer(host_, status_);
    busy_for_ += Dispatcher::Clock::now() - started;
    return true;
  }

  // Hands the connections back and moves the others' deadlines on by the time spent serving:
  // their clients were not silent, the process was busy.
  void GiveBack(Dispatcher& dispatcher, Dispatcher::Clock::time_point now) {
    dispatcher.Excuse(busy_for_);
    busy_for_ = Dispatcher::Clock::duration::zero();
    for (const auto& [token, usable] : returned_) dispatcher.Returned(token, usable, now);
    returned_.clear();
  }

 private:
  const Host& host_;
  const FastCgiSettings& settings_;
  WorkerStatus status_;
  std::vector<std::pair<uint64_t, bool>> returned_;
  Dispatcher::Clock::duration busy_for_{0};
};

// A process that a web server started, with the listening socket on descriptor 0: the
// dispatcher and its one worker in one process, until a termination signal.
int RunFastCgiProcessAlone(Action action, StartupStep own_startup_step) {
  int exit_code = 0;
  try {
    const Host host = Startup(action, ServingMode::kFastCgi);
    if (own_startup_step) own_startup_step();
    const FastCgiSettings settings = FastCgiSettingsOf(host.config());
    DeferStopSignals(settings.stop_bound);
    MakeNonBlocking(STDIN_FILENO);
    if (RefusedToListen(STDIN_FILENO, host.config())) {
      exit_code = 1;
    } else {
      StatusBoard board(1);
      const PoolScope pool(host.pool(), host.config());
      InProcessWorker worker(host, settings, board.Slot(board.Claim(::getpid())));
      Dispatcher dispatcher(STDIN_FILENO, settings, board, worker);
      std::vector<pollfd> polled;
      while (!dispatcher.Finished()) {
        auto now = Dispatcher::Clock::now();
        host.pool().DropExpired();
        polled.assign({{StopEventDescriptor(), POLLIN, 0}});
        dispatcher.AddPolled(polled, now);
        int wait = dispatcher.MillisecondsToNextEvent(now);
        const int64_t expiry = host.pool().MillisecondsToNextExpiry();
        if (expiry >= 0 && (wait < 0 || expiry < wait)) wait = static_cast<int>(expiry);
        if (::poll(polled.data(), polled.size(), wait) < 0) {
          if (errno != EINTR) RaiseLastOsError();
          for (pollfd& entry : polled) entry.revents = 0;
        }
        now = Dispatcher::Clock::now();
        if (StopSignal() != 0) dispatcher.Stop(now);
        dispatcher.TakePolled(polled, now);
        dispatcher.Dispatch(now);
        worker.GiveBack(dispatcher, Dispatcher::Clock::now());
      }
    }
  } catch (...) {
    ReportUnhandledFailure(std::current_exception());
    exit_code = 1;
  }
  FinishStopSignals();
  return exit_code;
}

// A worker of a supervised service: its start-up with the supervisor's configuration, then the
// requests the dispatcher hands it.
int RunWorkerProcess(int channel, const LoadedGatewayConfig& config, StatusBoard& board, int slot,
                     Action action, StartupStep own_startup_step) {
  int exit_code = 0;
  try {
    const Host host = Startup(action, ServingMode::kFastCgi, &config);
    if (own_startup_step) own_startup_step();
    const FastCgiSettings settings = FastCgiSettingsOf(host.config());
    DeferStopSignals(settings.stop_bound);
    exit_code = ServeHandedRequests(channel, host, settings, board.Slot(slot));
  } catch (...) {
    ReportUnhandledFailure(std::current_exception());
    exit_code = 1;
  }
  FinishStopSignals();
  return exit_code;
}

}  // namespace

bool IsListeningSocket(int fd) {
  int listening = 0;
  socklen_t size = sizeof listening;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0;
}

int RunFastCgiProgram(const std::string& address, Action action, StartupStep own_startup_step) {
  if (address.empty()) return RunFastCgiProcessAlone(action, own_startup_step);
  try {
    const int listen_fd = ListeningSocket(address);
    const LoadedGatewayConfig config{FileConfigSource()};
    if (RefusedToListen(listen_fd, config)) return 1;
    const ListeningCheck check = [listen_fd](const LoadedGatewayConfig& loaded) {
      return ListeningRefusal(listen_fd, loaded);
    };
    const FastCgiWorkerMain worker_main = [&](int channel, const LoadedGatewayConfig& handed,
                                              StatusBoard& board, int slot) {
      return RunWorkerProcess(channel, handed, board, slot, action, own_startup_step);
    };
    return SuperviseFastCgiService(listen_fd, config, check, worker_main);
  } catch (...) {
    ReportUnhandledFailure(std::current_exception());
    return 1;
  }
}

}  // namespace xg
