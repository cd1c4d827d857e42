// The dispatcher driven turn by turn with the moments it is given: the clock of its deadlines
// and of its queue is the test's, so that what a busy worker, a silent client or a long wait
// does is shown without waiting for it. The web servers are real connections to a listening
// Unix socket; the workers are the test's, which take a request when told to.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fastcgi_server/fastcgi_answer.h"
#include "fastcgi_server/fastcgi_dispatcher.h"
#include "support/fastcgi_peer.h"

namespace xg {
namespace {

using Clock = Dispatcher::Clock;
using test::FcgiRequest;
using test::PostParams;

constexpr auto kTimeout = std::chrono::seconds(2);

// Workers that take a request only while `free` says so.
class TestWorkers : public WorkerPool {
 public:
  bool Hand(const HandOff& request, uint64_t token) override {
    if (free == 0) return false;
    --free;
    handed.push_back({token, request});
    return true;
  }
  int free = 0;
  std::vector<std::pair<uint64_t, HandOff>> handed;
};

int ListenOn(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un place{};
  place.sun_family = AF_UNIX;
  path.copy(place.sun_path, path.size());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&place), sizeof place), 0);
  EXPECT_EQ(::listen(fd, 16), 0);
  return fd;
}

struct Service {
  explicit Service(FastCgiSettings given = Settings())
      : settings(std::move(given)),
        path(test::FreshSocketPath()),
        listen_fd(ListenOn(path)),
        dispatcher(listen_fd, settings, board, workers) {}
  ~Service() {
    ::close(listen_fd);
    ::unlink(path.c_str());
  }

  static FastCgiSettings Settings() {
    FastCgiSettings settings;
    settings.timeout = kTimeout;
    settings.queue_bound = std::chrono::seconds(0);
    return settings;
  }

  // One turn of the loop at `now`: what has arrived is read (poll does not wait), the queue is
  // served.
  void Turn(Clock::time_point now) {
    std::vector<pollfd> polled;
    dispatcher.AddPolled(polled, now);
    ASSERT_GE(::poll(polled.data(), polled.size(), 0), 0);
    dispatcher.TakePolled(polled, now);
    dispatcher.Dispatch(now);
  }
  // Turns until `done` (the peers' bytes take a moment to arrive; the dispatcher's clock stays).
  void TurnUntil(Clock::time_point now, const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      Turn(now);
      ::usleep(1000);
    }
  }
  int Connect() { return test::FcgiConnect(path); }

  // The worker's answer to the request it was handed, written to the connection as a worker
  // writes it, and the connection given back.
  void Answer(size_t index, Clock::time_point now) {
    HandOff request = workers.handed[index].second;
    request.connection_fd = ::dup(request.connection_fd);
    FastCgiAnswer answer(std::move(request), kTimeout);
    answer.Write("Status: 200 OK\r\n\r\nfine", 22);
    const bool usable = answer.End();
    dispatcher.Returned(workers.handed[index].first, usable, now);
  }

  FastCgiSettings settings;
  StatusBoard board{1};
  TestWorkers workers;
  std::string path;
  int listen_fd;
  Dispatcher dispatcher;
};

bool Closed(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// No deadline runs while a request waits for a worker: a request queued for ten timeouts is
// handed over whole, and its kept connection's silence counts from the answer's end.
TEST(Dispatcher, WaitingForAWorkerIsNotSilence) {
  Service service;
  const auto start = Clock::now();
  const int web = service.Connect();
  test::SendAll(web, FcgiRequest(1, PostParams("a=1"), "a=1", true));
  service.TurnUntil(start, [&] { return service.dispatcher.QueuedCount() == 1; });
  ASSERT_EQ(service.dispatcher.QueuedCount(), 1u);
  const auto later = start + 10 * kTimeout;
  service.Turn(later);
  EXPECT_EQ(service.dispatcher.ConnectionCount(), 1u);
  service.workers.free = 1;
  service.Turn(later);
  ASSERT_EQ(service.workers.handed.size(), 1u);
  EXPECT_EQ(service.workers.handed[0].second.body, "a=1");
  EXPECT_TRUE(service.workers.handed[0].second.keep_connection);
  service.Answer(0, later);
  const test::FcgiAnswer answer = test::ReadAnswer(web, 1);
  EXPECT_EQ(answer.out, "Status: 200 OK\r\n\r\nfine");
  service.Turn(later + kTimeout - std::chrono::milliseconds(1));
  EXPECT_EQ(service.dispatcher.ConnectionCount(), 1u);
  EXPECT_FALSE(Closed(web));
  service.Turn(later + kTimeout);
  EXPECT_EQ(service.dispatcher.ConnectionCount(), 0u);
  EXPECT_TRUE(Closed(web));
  ::close(web);
}

// One queue in arrival order: the next free worker takes the request that became complete
// first, whichever connection it came on.
TEST(Dispatcher, TheNextFreeWorkerTakesTheOldestRequest) {
  Service service;
  const auto now = Clock::now();
  std::vector<int> web;
  for (int i = 0; i < 3; ++i) {
    web.push_back(service.Connect());
    test::SendAll(web.back(), FcgiRequest(i + 1, PostParams("n=" + std::to_string(i)),
                                          "n=" + std::to_string(i)));
    service.TurnUntil(now, [&] { return service.dispatcher.QueuedCount() == web.size(); });
  }
  ASSERT_EQ(service.dispatcher.QueuedCount(), 3u);
  for (int i = 0; i < 3; ++i) {
    service.workers.free = 1;
    service.Turn(now);
    ASSERT_EQ(service.workers.handed.size(), static_cast<size_t>(i + 1));
    EXPECT_EQ(service.workers.handed[i].second.body, "n=" + std::to_string(i));
    EXPECT_EQ(service.workers.handed[i].second.request_id, i + 1);
  }
  for (const int fd : web) ::close(fd);
}

// A web server that goes away while its request waits: the request leaves the queue, and the
// next one is handed to the free worker.
TEST(Dispatcher, ARequestWhoseWebServerWentLeavesTheQueue) {
  Service service;
  const auto now = Clock::now();
  const int gone = service.Connect();
  test::SendAll(gone, FcgiRequest(1, PostParams("a=1"), "a=1"));
  service.TurnUntil(now, [&] { return service.dispatcher.QueuedCount() == 1; });
  const int staying = service.Connect();
  test::SendAll(staying, FcgiRequest(2, PostParams("b=2"), "b=2"));
  service.TurnUntil(now, [&] { return service.dispatcher.QueuedCount() == 2; });
  ASSERT_EQ(service.dispatcher.QueuedCount(), 2u);
  ::close(gone);
  service.workers.free = 1;
  // Without polling in between: the hand-off finds the first one gone.
  service.dispatcher.Dispatch(now);
  ASSERT_EQ(service.workers.handed.size(), 1u);
  EXPECT_EQ(service.workers.handed[0].second.body, "b=2");
  EXPECT_EQ(service.dispatcher.ConnectionCount(), 1u);
  ::close(staying);
}

// queue-seconds: a request that waited that long is answered 503 without a worker; one that
// waited less still waits.
TEST(Dispatcher, ARequestThatWaitedTooLongIsAnswered503) {
  FastCgiSettings settings = Service::Settings();
  settings.queue_bound = std::chrono::seconds(30);
  Service service(settings);
  const auto start = Clock::now();
  const int web = service.Connect();
  test::SendAll(web, FcgiRequest(1, PostParams("a=1"), "a=1"));
  service.TurnUntil(start, [&] { return service.dispatcher.QueuedCount() == 1; });
  service.Turn(start + settings.queue_bound - std::chrono::milliseconds(1));
  EXPECT_EQ(service.dispatcher.QueuedCount(), 1u);
  service.Turn(start + settings.queue_bound);
  EXPECT_EQ(service.dispatcher.QueuedCount(), 0u);
  const test::FcgiAnswer answer = test::ReadAnswer(web, 1);
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(answer.out.rfind("Status: 503 Service Unavailable\r\nRetry-After: 5\r\n", 0), 0u)
      << answer.out;
  EXPECT_TRUE(service.workers.handed.empty());
  ::close(web);
}

// The input budget: past it only the request that began first is read on (while none is
// queued); the others are held, and their waiting is not silence.
TEST(Dispatcher, PastTheInputBudgetOnlyTheOldestRequestIsRead) {
  FastCgiSettings settings = Service::Settings();
  settings.input_budget = 64 * 1024;
  Service service(settings);
  const auto start = Clock::now();
  const std::string body(100 * 1024, 'x');
  const std::string request = FcgiRequest(1, PostParams(body), body);
  // Both requests begin and send a first part, more than the budget together.
  const std::string first_part = request.substr(0, 48 * 1024);
  const int older = service.Connect();
  test::SendAll(older, first_part);
  service.TurnUntil(start, [&] {
    std::vector<pollfd> polled;
    service.dispatcher.AddPolled(polled, start);
    return service.dispatcher.ConnectionCount() == 1 &&
           ::poll(polled.data(), polled.size(), 0) == 0;
  });
  const int newer = service.Connect();
  test::SendAll(newer, first_part);
  for (int i = 0; i < 50; ++i) {
    service.Turn(start);
    ::usleep(1000);
  }
  // Past the budget: the newer connection is held, the older one read on to its end.
  std::vector<pollfd> polled;
  service.dispatcher.AddPolled(polled, start);
  int reading = 0;
  for (const pollfd& entry : polled)
    if (entry.fd != service.listen_fd && (entry.events & POLLIN)) ++reading;
  EXPECT_EQ(reading, 1);
  test::SendAll(older, request.substr(first_part.size()));
  service.TurnUntil(start, [&] { return service.dispatcher.QueuedCount() == 1; });
  EXPECT_EQ(service.dispatcher.QueuedCount(), 1u);
  // Held for ten timeouts, the newer one is still there, and is read once the queue is empty.
  service.workers.free = 1;
  service.Turn(start + 10 * kTimeout);
  ASSERT_EQ(service.workers.handed.size(), 1u);
  EXPECT_EQ(service.workers.handed[0].second.body, body);
  service.Answer(0, start + 10 * kTimeout);
  test::SendAll(newer, request.substr(first_part.size()));
  service.workers.free = 1;
  service.TurnUntil(start + 10 * kTimeout, [&] { return service.workers.handed.size() == 2; });
  ASSERT_EQ(service.workers.handed.size(), 2u);
  EXPECT_EQ(service.workers.handed[1].second.body, body);
  ::close(older);
  ::close(newer);
}

}  // namespace
}  // namespace xg
