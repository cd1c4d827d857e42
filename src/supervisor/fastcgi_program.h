// The gateway as a FastCGI responder: the same program, started by a web server (or spawn-fcgi)
// with a listening socket as descriptor 0, or with `--fastcgi ADDRESS`. The connections are held
// by a dispatcher (fastcgi_dispatcher.h) and each request is run by a worker (fastcgi_worker.h)
// through the same Host::Serve as a CGI request, so every answer has the bytes the CGI program
// writes. With `--fastcgi` the gateway owns its socket: a supervisor holds the dispatcher and
// keeps [fastcgi] workers processes (see fastcgi_supervisor.h); a socket on descriptor 0
// without it is the web server's, and the process is the dispatcher and its one worker, which
// the web server counts as one.
// Termination signals (SIGTERM, SIGINT, SIGHUP; a web server's stop or reload) do not interrupt
// a request here: the service takes no new connection, the requests it holds run to their end
// and are answered whole, then it exits with 0 (see DeferStopSignals and the supervisor). A
// request that has not ended [fastcgi] stop-seconds after the signal (one waiting on a database
// server that does not answer) ends with the process, exit code 128 + the signal number. A
// signal during start-up ends the process at once with 128 + the signal number.
// A request's client that goes away (its connection closed, or the web server's
// FCGI_ABORT_REQUEST) cancels the database call the request runs, which is rolled back.
// A processor fault during a request answers the server failure page when nothing of the answer
// has gone out (in FastCGI records, from the fault handler) and ends the process with the
// fault's run-time error number; the supervisor or the web server starts another.
// Exit codes: 0 after a termination signal; 1 after an unhandled failure of start-up (an address
// that cannot be listened on among them) or of the connection loop, whose text goes to standard
// error, and for a TCP socket on an address other than loopback while [fastcgi] allowed-clients
// lists no web server (the refusal's text on standard error).
#pragma once

#include <string>

#include "host/startup.h"

namespace xg {

// Whether the descriptor is a socket that listens for connections (how a FastCGI program is
// started by its web server).
bool IsListeningSocket(int fd);

// Startup(), then the requests of the connections on descriptor 0 (an empty address), until a
// termination signal; the client library shut down in order; answers the exit code. With an
// address (a socket opened for "host:port", ":port" or the path of a Unix socket, or "-" for
// descriptor 0), the supervisor of workers that each do the same.
int RunFastCgiProgram(const std::string& address, Action action = &GatewayAction,
                      StartupStep own_startup_step = nullptr);

}  // namespace xg
