#include "supervisor/fastcgi_supervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fastcgi_server/fastcgi_dispatcher.h"
#include "fastcgi_server/fastcgi_handoff.h"
#include "fastcgi_server/fastcgi_settings.h"
#include "process/os_error.h"

namespace xg {
namespace {

using Clock = std::chrono::steady_clock;

// A worker that ends before its start-up was done is replaced only this long after its end.
constexpr auto kStartRetryPause = std::chrono::seconds(1);
// The most workers a configuration may ask for.
constexpr int kMostWorkers = 1024;
// How long after its bound a worker that has not left is killed.
constexpr auto kKillMargin = std::chrono::seconds(1);

void Say(const std::string& text) {
  const std::string line = "xmlgateway: " + text + "\n";
  [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "was killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  return "ended with exit code " + std::to_string(WEXITSTATUS(status));
}

constexpr int kSupervisedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGCHLD};

int MillisecondsUntil(Clock::time_point at, Clock::time_point now) {
  if (at == Clock::time_point::max()) return -1;
  const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(at - now).count();
  return static_cast<int>(std::clamp<int64_t>(left + 1, 0, std::numeric_limits<int>::max()));
}

// The sooner of two poll waits (-1: none).
int Sooner(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

class Supervisor : public WorkerPool {
 public:
  Supervisor(int listen_fd, const LoadedGatewayConfig& config, const ListeningCheck& check,
             const FastCgiWorkerMain& main)
      : listen_fd_(listen_fd),
        config_(config),
        check_(check),
        worker_main_(main),
        settings_(FastCgiSettingsOf(config)),
        dispatcher_(listen_fd, settings_, board_, *this) {}

  int Run() {
    TakeSignals();
    while (!stopping_ || !workers_.empty()) {
      const auto now = Clock::now();
      KeepWorkers(now);
      WaitAndTake();
    }
    ::close(signal_fd_);
    return workers_cut_ ? 128 + stop_signal_ : 0;
  }

  bool Hand(const HandOff& request, uint64_t token) override {
    for (Worker* worker = FreeWorker(); worker != nullptr; worker = FreeWorker()) {
      if (SendHandOff(worker->channel, request)) {
        worker->state = Worker::kBusy;
        worker->token = token;
        worker->holds_connection = true;
        if (settings_.max_requests > 0 && ++worker->handed >= settings_.max_requests)
          worker->retiring = true;
        return true;
      }
      // Its channel is gone: it has ended or is ending.
      Retire(*worker, Clock::now());
    }
    return false;
  }

 private:
  struct Worker {
    enum State { kStarting, kIdle, kBusy, kLeaving };
    pid_t pid = 0;
    int slot = -1;
    int channel = -1;
    int generation = 0;
    State state = kStarting;
    // Leaves once it has no request.
    bool retiring = false;
    // Its channel was closed by the supervisor (rather than by the worker's end).
    bool asked_to_leave = false;
    // Its start-up was done (it was ready once).
    bool ready_once = false;
    uint64_t token = 0;
    // Whether the connection of `token` is still the worker's.
    bool holds_connection = false;
    int handed = 0;
    Clock::time_point kill_at = Clock::time_point::max();
  };

  // The dispositions this process relies on, whatever it inherited: the termination signals and
  // SIGCHLD delivered (an ignored SIGCHLD would reap the workers unseen, an ignored SIGTERM would
  // never reach the signalfd), then blocked and read from the signalfd; SIGPIPE ignored, so that
  // a standard error that no one reads any more does not end the supervisor.
  void TakeSignals() {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSupervisedSignals) {
      ::signal(signal, SIG_DFL);
      sigaddset(&set, signal);
    }
    sigprocmask(SIG_BLOCK, &set, &previous_mask_);
    signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signal_fd_ < 0) RaiseLastOsError();
  }

  Worker* FreeWorker() {
    // A worker of the current configuration first.
    Worker* found = nullptr;
    for (Worker& worker : workers_) {
      if (worker.state != Worker::kIdle || worker.retiring) continue;
      if (worker.generation == generation_) return &worker;
      if (found == nullptr) found = &worker;
    }
    return found;
  }

  // Starts, retires and kills workers until the running ones are what the settings ask for.
  void KeepWorkers(Clock::time_point now) {
    for (Worker& worker : workers_)
      if (worker.state == Worker::kLeaving && now >= worker.kill_at && worker.pid > 0) {
        Say("worker " + std::to_string(worker.pid) + " did not leave in time and is killed");
        ::kill(worker.pid, SIGKILL);
        worker.kill_at = Clock::time_point::max();
        if (stopping_) workers_cut_ = true;
      }
    if (stopping_) {
      if (!dispatcher_.Finished() && now >= stop_deadline_ + kKillMargin) {
        // The workers' own bound has passed (see Stop): a request still in hand is cut, and
        // those still queued are dropped.
        for (Worker& worker : workers_)
          if (worker.state != Worker::kLeaving) Retire(worker, now, now);
        dispatcher_.Abandon();
      }
      if (dispatcher_.Finished())
        for (Worker& worker : workers_)
          if (worker.state != Worker::kLeaving && worker.state != Worker::kBusy)
            Retire(worker, now);
      if (dispatcher_.Finished()) return;
    }
    int current = 0;
    int current_ready = 0;
    for (const Worker& worker : workers_) {
      if (worker.generation != generation_ || worker.retiring || worker.state == Worker::kLeaving)
        continue;
      ++current;
      if (worker.state != Worker::kStarting) ++current_ready;
    }
    while (current < settings_.workers && now >= start_after_ && Start(now)) ++current;
    // Old workers, and current ones beyond the number: each leaves once a ready worker of the
    // current configuration takes its place.
    int others_allowed = std::max(0, settings_.workers - current_ready);
    int surplus = std::max(0, current_ready - settings_.workers);
    for (Worker& worker : workers_) {
      if (worker.retiring || worker.state == Worker::kLeaving) continue;
      if (worker.generation != generation_) {
        if (others_allowed > 0) {
          --others_allowed;
          continue;
        }
      } else if (surplus == 0 || worker.state == Worker::kStarting) {
        continue;
      } else {
        --surplus;
      }
      worker.retiring = true;
    }
    for (Worker& worker : workers_)
      if (worker.retiring && worker.state == Worker::kIdle) Retire(worker, now);
  }

  bool Start(Clock::time_point now) {
    // The slot is held (by the supervisor) until the worker's process is known.
    const int slot = board_.Claim(::getpid());
    int ends[2] = {-1, -1};
    if (slot >= 0) {
      try {
        MakeWorkerChannel(ends);
      } catch (const EOSError&) {
      }
    }
    std::fflush(nullptr);
    const pid_t supervisor = ::getpid();
    const pid_t pid = slot < 0 || ends[0] < 0 ? -1 : ::fork();
    if (pid < 0) {
      Say(std::string("cannot start a worker: ") +
          (slot < 0 ? "every status slot is held" : std::strerror(errno)));
      if (slot >= 0) board_.Release(slot);
      if (ends[0] >= 0) {
        ::close(ends[0]);
        ::close(ends[1]);
      }
      start_after_ = now + kStartRetryPause;
      return false;
    }
    if (pid == 0) RunWorker(supervisor, ends[1], slot);
    ::close(ends[1]);
    board_.Slot(slot).pid = pid;
    Worker worker;
    worker.pid = pid;
    worker.slot = slot;
    worker.channel = ends[0];
    worker.generation = generation_;
    workers_.push_back(worker);
    return true;
  }

  [[noreturn]] void RunWorker(pid_t supervisor, int channel, int slot) {
    // The worker keeps only its channel and the standard streams: a connection the dispatcher
    // closes must not stay open in a worker, nor the listening socket.
    constexpr int kChannelFd = 3;
    if (channel != kChannelFd && ::dup2(channel, kChannelFd) < 0) std::_Exit(1);
    ::close_range(kChannelFd + 1, ~0U, 0);
    if (listen_fd_ < kChannelFd) {
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0 && null != listen_fd_) {
        ::dup2(null, listen_fd_);
        ::close(null);
      }
    }
    sigprocmask(SIG_SETMASK, &previous_mask_, nullptr);
    // The worker ends with its supervisor, as after a termination signal.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != supervisor) std::_Exit(0);
    // exit, not _exit: the client library's orderly shutdown runs at exit.
    std::exit(worker_main_(kChannelFd, config_, board_, slot));
  }

  // Asks the worker to leave: its channel closed, it ends after its request. `kill_at` when
  // given, else the stop bound from now.
  void Retire(Worker& worker, Clock::time_point now,
              Clock::time_point kill_at = Clock::time_point::min()) {
    if (worker.channel >= 0) worker.asked_to_leave = true;
    LetGo(worker, now, kill_at);
  }

  // The worker's channel is closed (by the supervisor, or since the worker's end closed it): a
  // request it held is lost.
  void LetGo(Worker& worker, Clock::time_point now,
             Clock::time_point kill_at = Clock::time_point::min()) {
    if (worker.channel >= 0) ::close(worker.channel);
    worker.channel = -1;
    if (worker.state == Worker::kBusy && worker.holds_connection) {
      dispatcher_.Lost(worker.token, now);
      worker.holds_connection = false;
      if (stopping_) workers_cut_ = true;
    }
    worker.state = Worker::kLeaving;
    worker.kill_at =
        kill_at != Clock::time_point::min() ? kill_at : now + settings_.stop_bound + kKillMargin;
  }

  void WaitAndTake() {
    std::vector<pollfd> polled{{signal_fd_, POLLIN, 0}};
    const auto now = Clock::now();
    dispatcher_.AddPolled(polled, now);
    const size_t channels_first = polled.size();
    std::vector<pid_t> channel_pids;
    for (const Worker& worker : workers_) {
      if (worker.channel < 0) continue;
      polled.push_back({worker.channel, POLLIN, 0});
      channel_pids.push_back(worker.pid);
    }
    int wait = Sooner(dispatcher_.MillisecondsToNextEvent(now), WaitMilliseconds(now));
    if (::poll(polled.data(), polled.size(), wait) < 0) {
      if (errno != EINTR) RaiseLastOsError();
      for (pollfd& entry : polled) entry.revents = 0;
    }
    const auto after = Clock::now();
    TakeSignals(after);
    dispatcher_.TakePolled(polled, after);
    for (size_t i = 0; i < channel_pids.size(); ++i)
      if (polled[channels_first + i].revents != 0) TakeMessages(channel_pids[i], after);
    dispatcher_.Dispatch(after);
    KeepWorkers(after);
    dispatcher_.Dispatch(after);
  }

  int WaitMilliseconds(Clock::time_point now) const {
    Clock::time_point until = Clock::time_point::max();
    if (stopping_) until = stop_deadline_ + kKillMargin;
    if (start_after_ > now) until = std::min(until, start_after_);
    for (const Worker& worker : workers_) until = std::min(until, worker.kill_at);
    return MillisecondsUntil(until, now);
  }

  Worker* FindWorker(pid_t pid) {
    for (Worker& worker : workers_)
      if (worker.pid == pid) return &worker;
    return nullptr;
  }

  void TakeMessages(pid_t pid, Clock::time_point now) {
    Worker* worker = FindWorker(pid);
    if (worker == nullptr) return;
    bool ended = false;
    while (worker->channel >= 0) {
      const std::optional<WorkerMessage> message = ReceiveWorkerMessage(worker->channel, ended);
      if (!message) break;
      if (message->note == WorkerNote::kReturned && worker->holds_connection) {
        worker->holds_connection = false;
        dispatcher_.Returned(worker->token, message->connection_usable, now);
      } else if (message->note == WorkerNote::kReady) {
        if (worker->holds_connection) {
          // Ready without handing the connection back: not a worker to trust with it.
          dispatcher_.Lost(worker->token, now);
          worker->holds_connection = false;
        }
        worker->state = Worker::kIdle;
        worker->ready_once = true;
        if (worker->retiring) Retire(*worker, now);
      }
    }
    // Its end closed: the worker is ending; its request, if it held one, is lost.
    if (ended && worker->state != Worker::kLeaving) LetGo(*worker, now);
  }

  void TakeSignals(Clock::time_point now) {
    signalfd_siginfo info;
    bool reload = false;
    bool child = false;
    while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo == SIGHUP) reload = true;
      if (info.ssi_signo == SIGCHLD) child = true;
      if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT)
        Stop(static_cast<int>(info.ssi_signo), now);
    }
    // A child that ended between two reads of the signalfd is reaped in any case.
    if (child || !workers_.empty()) ReapEnded(now);
    if (reload && !stopping_) Reload();
  }

  void Stop(int signal, Clock::time_point now) {
    if (stopping_) return;
    stopping_ = true;
    stop_signal_ = signal;
    stop_deadline_ = now + settings_.stop_bound;
    dispatcher_.Stop(now);
    // The workers take the signal too: they go on with the requests handed to them (and those
    // still queued), but a request still running at stop-seconds ends with its worker (exit
    // code 128 + the signal number, see DeferStopSignals).
    for (const Worker& worker : workers_) ::kill(worker.pid, signal);
  }

  void ReapEnded(Clock::time_point now) {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      const auto found = std::find_if(workers_.begin(), workers_.end(),
                                      [pid](const Worker& worker) { return worker.pid == pid; });
      if (found == workers_.end()) continue;
      const bool asked = found->asked_to_leave;
      const bool before_ready = !found->ready_once;
      if (found->state != Worker::kLeaving) LetGo(*found, now);
      board_.Release(found->slot);
      workers_.erase(found);
      const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (asked && !stopping_) {
        if (!clean)
          Say("worker " + std::to_string(pid) + ", asked to leave, " + HowItEnded(status));
        continue;
      }
      if (stopping_) {
        if (!clean) {
          Say("worker " + std::to_string(pid) + ", asked to stop, " + HowItEnded(status));
          workers_cut_ = true;
        }
        continue;
      }
      if (clean && !before_ready) continue;  // it could not go on (its channel failed)
      Say("worker " + std::to_string(pid) + " " + HowItEnded(status) + "; another takes its place");
      // Only a worker that could not start waits before the next try.
      if (before_ready) start_after_ = now + kStartRetryPause;
    }
  }

  void Reload() {
    LoadedGatewayConfig config{FileConfigSource()};
    FastCgiSettings settings;
    try {
      settings = FastCgiSettingsOf(config.Settings());
      if (const std::optional<std::string> refusal = check_(config)) throw EConfigError(*refusal);
    } catch (const EConfigError& failure) {
      Say("SIGHUP: the configuration cannot be used, the workers go on as they are: " +
          failure.Message());
      return;
    }
    config_ = std::move(config);
    settings_ = std::move(settings);
    dispatcher_.Configure(settings_);
    // Every running worker is replaced by one started with the new configuration.
    ++generation_;
  }

  int listen_fd_;
  LoadedGatewayConfig config_;
  const ListeningCheck& check_;
  const FastCgiWorkerMain& worker_main_;
  FastCgiSettings settings_;
  // A slot for each worker there may be, and for as many started before old ones leave.
  StatusBoard board_{2 * kMostWorkers};
  Dispatcher dispatcher_;
  int signal_fd_ = -1;
  sigset_t previous_mask_{};
  std::vector<Worker> workers_;
  int generation_ = 0;
  bool stopping_ = false;
  int stop_signal_ = 0;
  Clock::time_point stop_deadline_ = Clock::time_point::max();
  // Whether a request was cut by the stop.
  bool workers_cut_ = false;
  Clock::time_point start_after_;
};

}  // namespace

int SuperviseFastCgiService(int listen_fd, const LoadedGatewayConfig& config,
                            const ListeningCheck& check, const FastCgiWorkerMain& worker_main) {
  return Supervisor(listen_fd, config, check, worker_main).Run();
}

}  // namespace xg
