// What the configuration says about serving FastCGI, in one place: the connections' limits, the
// web servers that may connect, the workers, the queue and the operator's pages. The supervisor
// turns the configuration it loaded into these settings once (and again at a reload that
// succeeds); every part of the service takes them from here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/gateway_config.h"
#include "fastcgi_server/ip_address.h"

namespace xg {

struct FastCgiSettings {
  // read-timeout-seconds: the longest silence of a client, while a request arrives, between two
  // requests on a kept connection, and while its answer is written.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // max-request-bytes: the body kept at most.
  uint64_t max_body_bytes = uint64_t{16} << 20;
  // The request input (parameters and bodies) the service holds at most for all its connections
  // together: see InputBudgetFor.
  uint64_t input_budget = uint64_t{64} << 20;
  // allowed-clients: with a list, a peer over IP must be one of them.
  std::vector<IpAddress> allowed_clients;
  // stop-seconds.
  std::chrono::seconds stop_bound{300};
  // queue-seconds; 0: a request waits for its worker without limit.
  std::chrono::seconds queue_bound{30};
  // workers (already resolved from auto) and max-requests (0: no limit).
  int workers = 2;
  int max_requests = 0;
  // The operator's pages.
  std::string status_path;
  std::string ping_path;
  std::vector<IpAddress> status_clients;
};

// The settings of a configuration.
FastCgiSettings FastCgiSettingsOf(const GatewayConfig& config);
// The same, or the defaults when the configuration cannot be used (its workers then answer every
// request with its failure).
FastCgiSettings FastCgiSettingsOf(const LoadedGatewayConfig& config);

// The input budget for a largest request body: room for four such bodies at once, and never less
// than 64 MiB, so that many ordinary requests arrive side by side.
uint64_t InputBudgetFor(uint64_t max_body_bytes);

// The workers a configuration asks for: its number, or for `auto` two per processor the process
// may run on: a request spends much of its time waiting for the database server, during which
// another worker can use the processor. At least two, so that one slow request never holds
// every client.
int FastCgiWorkerCount(const GatewayConfig& config);

}  // namespace xg
