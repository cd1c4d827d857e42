#include "fastcgi_server/fastcgi_settings.h"

#include <sched.h>

#include <algorithm>

namespace xg {
namespace {

std::vector<IpAddress> Addresses(const std::vector<std::string>& texts) {
  std::vector<IpAddress> addresses;
  for (const std::string& text : texts) addresses.push_back(ParseAddress(text));
  return addresses;
}

}  // namespace

uint64_t InputBudgetFor(uint64_t max_body_bytes) {
  return std::max<uint64_t>(uint64_t{64} << 20, 4 * max_body_bytes);
}

FastCgiSettings FastCgiSettingsOf(const GatewayConfig& config) {
  FastCgiSettings settings;
  settings.timeout = std::chrono::seconds(config.fastcgi_read_timeout_seconds);
  settings.max_body_bytes = static_cast<uint64_t>(config.max_request_bytes);
  settings.input_budget = InputBudgetFor(settings.max_body_bytes);
  settings.allowed_clients = Addresses(config.fastcgi_allowed_clients);
  settings.stop_bound = std::chrono::seconds(config.fastcgi_stop_seconds);
  settings.queue_bound = std::chrono::seconds(config.fastcgi_queue_seconds);
  settings.workers = FastCgiWorkerCount(config);
  settings.max_requests = config.fastcgi_max_requests;
  settings.status_path = config.fastcgi_status_path;
  settings.ping_path = config.fastcgi_ping_path;
  settings.status_clients = Addresses(config.fastcgi_status_clients);
  return settings;
}

FastCgiSettings FastCgiSettingsOf(const LoadedGatewayConfig& config) {
  try {
    return FastCgiSettingsOf(config.Settings());
  } catch (const EConfigError&) {
    return FastCgiSettingsOf(GatewayConfig());
  }
}

int FastCgiWorkerCount(const GatewayConfig& config) {
  if (config.fastcgi_workers > 0) return config.fastcgi_workers;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int processors = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::max(2, 2 * processors);
}

}  // namespace xg
