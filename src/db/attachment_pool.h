// The attachments that a process serving many requests (FastCGI) keeps from one request to the
// next, so that a request with the same database name, user and password finds its attachment
// made and the password checked. Each request still runs its own transaction: an attachment is
// kept only once its transactions have ended. Kept are only attachments that are connected and
// whose request ended without a failure leaving it; one is dropped (detached) when unused for
// `idle_seconds`, `max_age_seconds` after its attach (after the server checked the password: a
// changed password is refused by a kept attachment at most that late), and the least recently
// used one when `max_per_process` are kept. The process serves one request at a time: the pool
// holds only attachments that no request uses.
//
// An attachment given back with a session check (db/session_check.h) serves again only once its
// check found it clean; one found otherwise is detached. The checks of one key run together, so
// that what a check costs once (a monitoring snapshot) is shared: a request that finds no clean
// attachment of its key makes a new one while the pool has room, and the attachments of the key
// that wait for their check are checked once the pool is full and none of the key is clean, by
// CheckDue after a request's answer has gone out, or else by Take before it hands one out.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/ib_database.h"
#include "db/session_check.h"

namespace xg {

struct AttachmentPoolLimits {
  bool enabled = false;
  int idle_seconds = 60;
  int max_age_seconds = 300;
  int max_per_process = 4;
};

// What the pool did since the process started: the attachments it detached, by why (unused for
// idle_seconds, past max_age_seconds, the least recently used one when max_per_process were kept, a
// connection found gone).
struct AttachmentPoolCounts {
  uint64_t detached_idle = 0;
  uint64_t detached_age = 0;
  uint64_t detached_limit = 0;
  uint64_t detached_lost = 0;
};

class AttachmentPool {
 public:
  using Clock = std::chrono::steady_clock;

  AttachmentPool() = default;
  ~AttachmentPool() { Clear(); }
  AttachmentPool(const AttachmentPool&) = delete;
  AttachmentPool& operator=(const AttachmentPool&) = delete;

  // Reuse is off until the limits enable it; turning it off drops what is kept.
  void Configure(const AttachmentPoolLimits& limits);
  bool Enabled() const { return limits_.enabled; }

  // A kept attachment of the key that is still within its limits and, when it has a session
  // check, was found clean by it; nullptr when there is none. Runs the key's checks first when
  // they are due. An attachment past its limits is dropped on the way. Its schema lookups come
  // along (they note which columns have defaults, which no answer shows; and they live no longer
  // than the attachment's max-age-seconds). Its check, if any, goes to `check`.
  std::unique_ptr<IbDatabase> Take(const std::string& key,
                                   std::unique_ptr<SessionCheck>* check = nullptr);
  // Keeps a connected attachment whose transactions have ended, to be checked by `check` before
  // it serves again (with none, it serves as it is); drops it instead when reuse is off, it is not
  // connected, or it is past its age. May drop the least recently used one.
  void Give(const std::string& key, std::unique_ptr<IbDatabase> database,
            std::unique_ptr<SessionCheck> check = nullptr);
  // Runs the checks that are due: those of every key none of whose attachments is clean, once
  // the pool is full. Meant for the moment after an answer has gone out.
  void CheckDue();
  // Drops every attachment past its limits.
  void DropExpired();
  // Milliseconds until the next kept attachment passes a limit; -1 when none is kept.
  int MillisecondsToNextExpiry() const;
  // Drops everything.
  void Clear();
  size_t Size() const { return kept_.size(); }
  const AttachmentPoolCounts& Counts() const { return counts_; }

 private:
  struct Kept {
    std::string key;
    std::unique_ptr<IbDatabase> database;
    Clock::time_point last_used;
    // Destroyed before the attachment it checks.
    std::unique_ptr<SessionCheck> check;
    // Whether it may serve: it has no check, or its check found it clean.
    bool clean = true;
  };

  // Whether the key's checks are due (see CheckDue).
  bool ChecksDue(const std::string& key) const;
  // Runs the checks of the key's attachments that wait for one, kind by kind; drops those not
  // found clean.
  void RunChecks(const std::string& key);

  // The moment the attachment is max_age_seconds past its attach.
  Clock::time_point AgeLimitOf(const IbDatabase& database) const;
  // The earlier of its age limit and the end of its idle time.
  Clock::time_point ExpiryOf(const Kept& kept) const;
  static void Drop(std::unique_ptr<IbDatabase> database);

  AttachmentPoolLimits limits_;
  std::vector<Kept> kept_;
  AttachmentPoolCounts counts_;
};

}  // namespace xg
