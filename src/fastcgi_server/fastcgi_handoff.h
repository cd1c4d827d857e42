// What the dispatcher and a worker say to each other over the Unix socket pair between them
// (SOCK_SEQPACKET: every message arrives whole or not at all).
// - Dispatcher to worker: a request whose records have all arrived, with the connection's
//   descriptor (SCM_RIGHTS): its id, whether the web server keeps the connection, its parameters
//   (in the records' name-value encoding) and its body. A small request travels in the message;
//   a larger one in an anonymous memory file whose descriptor goes with it, so that sending never
//   waits on the worker's reading.
// - Worker to dispatcher: kReady when it can take a request (after its start-up, and after each
//   request's work is done), kReturned when the answer has gone out and the connection is the
//   dispatcher's again (whether it can carry another request).
// The worker writes the answer to the connection itself, so that a large answer streams from the
// worker's memory to the web server without another copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace xg {

struct HandOff {
  int connection_fd = -1;
  int request_id = 0;
  bool keep_connection = false;
  std::string params;
  std::string body;
};

enum class WorkerNote : uint8_t { kReady = 1, kReturned = 2 };

struct WorkerMessage {
  WorkerNote note = WorkerNote::kReady;
  // kReturned: the connection can carry the next request (no write failed, no protocol fault).
  bool connection_usable = false;
};

// A socket pair for one worker: [0] the dispatcher's end, [1] the worker's. Close-on-exec.
// Raises EOSError when it cannot be made.
void MakeWorkerChannel(int ends[2]);

// Sends the request to the worker (the descriptor is duplicated into its process; the caller
// keeps its own). False when the worker's end is gone or the message cannot be sent.
bool SendHandOff(int channel, const HandOff& request);
// The next request from the dispatcher, waiting for it; nothing once the dispatcher closed its
// end (the worker is asked to leave) or the channel failed. The descriptor is the worker's to
// close.
std::optional<HandOff> ReceiveHandOff(int channel);

bool SendWorkerMessage(int channel, const WorkerMessage& message);
// The next message of a worker, without waiting: nothing when none is there. `ended` is set
// when the worker's end is closed (the worker has gone).
std::optional<WorkerMessage> ReceiveWorkerMessage(int channel, bool& ended);

}  // namespace xg
