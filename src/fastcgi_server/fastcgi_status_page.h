// The operator's pages of a FastCGI process, answered before the gateway sees the request:
// [fastcgi] status-path, the state of the workers (see fastcgi_status_board.h) as JSON (the query
// "json", or none) or in the OpenMetrics text format ("openmetrics"), and [fastcgi] ping-path,
// "pong" for health checks. Only a GET (or HEAD) of one of the paths from a client that
// [fastcgi] status-clients lists is answered so; another client gets 403. Every other request,
// the protocol's own URL among them, goes to the gateway.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fastcgi_server/fastcgi_settings.h"
#include "fastcgi_server/fastcgi_status_board.h"
#include "fastcgi_server/ip_address.h"

namespace xg {

class FastCgiConnection;

class StatusPage {
 public:
  // The settings' paths and clients.
  explicit StatusPage(const FastCgiSettings& settings)
      : status_path_(settings.status_path),
        ping_path_(settings.ping_path),
        clients_(settings.status_clients) {}

  // The answer (header block and body, as a CGI program writes them) to the connection's queued
  // request when it asks for one of the pages, with the totals that `totals` gives; nothing for
  // a request that goes to the gateway.
  std::optional<std::string> Answer(const FastCgiConnection& connection,
                                    const std::function<StatusTotals()>& totals) const;

 private:
  bool Allowed(const std::string& client) const;

  std::string status_path_;
  std::string ping_path_;
  std::vector<IpAddress> clients_;
};

// The totals as a JSON object, and in the OpenMetrics text format (names prefixed xmlgateway_).
std::string StatusJson(const StatusTotals& totals);
std::string StatusOpenMetrics(const StatusTotals& totals);

}  // namespace xg
