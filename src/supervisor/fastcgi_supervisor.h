// The supervising process of a gateway that owns its FastCGI socket (`--fastcgi ADDRESS`, the
// packaged systemd units). It holds the socket and every connection (the dispatcher, see
// fastcgi_dispatcher.h) and keeps [fastcgi] workers processes that run the requests, each forked
// with the configuration the supervisor loaded and checked (a worker never reads the file).
// - A worker tells the supervisor when its start-up is done; only then does it get requests.
// - A worker that ends without being asked to (a processor fault, a kill) is replaced at once,
//   and standard error says how it ended; only the request it was serving is lost. One that ends
//   before its start-up was done is replaced a second later, so that a worker that cannot start
//   does not make the supervisor fork without pause.
// - A worker that has been handed [fastcgi] max-requests requests leaves after the last one's
//   answer; its replacement is started when that request is handed to it.
// - SIGHUP: the configuration is read and checked again; when it cannot be used, standard error
//   says why and everything goes on with the old one, the workers started later included.
//   Otherwise new workers are started, and an old one leaves (after its request, when it has one)
//   once a new one has finished its start-up for it; then the number of workers follows the new
//   configuration.
// - A worker asked to leave that is still there [fastcgi] stop-seconds (and a second) later is
//   killed.
// - SIGTERM, SIGINT: no connection is accepted; the requests in hand and those queued run to
//   their end within [fastcgi] stop-seconds (see the dispatcher's stop; the workers get the
//   signal too, and one still running a request at that bound ends by it), then the workers are
//   asked to leave and the supervisor exits with 0, or with 128 + the signal number when a
//   request had to be cut (standard error names the worker).
// The supervisor sets the dispositions of the signals it relies on (SIGCHLD and the termination
// signals to their defaults, then blocked and read from a signalfd; SIGPIPE ignored), whatever it
// inherited. Each worker ends when the supervisor does (its channel closes; its parent-death
// signal is SIGTERM). The workers share one status board (fastcgi_status_board.h), a slot each.
#pragma once

#include <functional>

#include "config/gateway_config.h"
#include "fastcgi_server/fastcgi_status_board.h"

namespace xg {

// What a worker runs in its process, given its end of the channel to the dispatcher, the
// configuration and its slot of the board: its exit code.
using FastCgiWorkerMain = std::function<int(int channel, const LoadedGatewayConfig& config,
                                            StatusBoard& board, int slot)>;

// The check of a configuration for the socket: the text of the refusal when the socket may not
// serve with it, else nothing.
using ListeningCheck = std::function<std::optional<std::string>(const LoadedGatewayConfig&)>;

// Serves `listen_fd` with workers until a termination signal; answers the exit code. `config` is
// the one the supervisor loaded at its start (and checked with `check`, as every reload is).
int SuperviseFastCgiService(int listen_fd, const LoadedGatewayConfig& config,
                            const ListeningCheck& check, const FastCgiWorkerMain& worker_main);

}  // namespace xg
