#!/usr/bin/env bash
# Small requests through nginx, as the package serves them: nginx keeps its connections to a
# gateway started the way the packaged xmlgateway.service starts it (its own listening socket,
# its workers, attachments kept; once with the session check of kept attachments, the default,
# and once with [pool] check-session = off), and wrk posts the one-row query
# SELECT * FROM BIG WHERE ID = 4711 through the Firebird server with 8 and with 64 connections.
# The same load goes to the pooled Node peer (bench/node-peer: node-firebird, a pool of 4
# attachments) in the same run, and the floor (bench/client_floor.cpp: the client library alone,
# on kept attachments, from as many processes as connections) shows how far any answer through
# a web server can go on this machine. Prints requests per second and the 50 % and 99 %
# latencies of each, and the gateway's ratios against the peer.
# Then the service under strain, through the same nginx (check-session = off):
# - the slow neighbour: 64 connections for 20 s while one request (sent apart, on its own) waits
#   12 s on a row lock that another transaction holds: the longest wait of any other request
#   and the answers that were not 200;
# - two SIGHUPs during 16 connections for 15 s, and a gateway with [fastcgi] max-requests = 50
#   under the same load: the answers that were not 200.
# Usage: bench/nginx_benchmark.sh [PROGRAM] [SECONDS]
#   PROGRAM  the built gateway (default: build/xmlgateway)
#   SECONDS  length of each run (default: 10)
# With XG_BENCH_FIREBIRD4=1 the load goes to the Firebird 4.0 server (XG_FB4_SERVER_HOST, _USER,
# _PASSWORD and XG_FB4_DATA_DIR, from scripts/firebird4-server.sh start), where the server resets
# kept attachments in place of the session check; the Node peer is left out (its client does not
# reach that server), the floor stays.
# XG_MAX_PER_PROCESS sets [pool] max-per-process of both gateways (default: the gateway's own).
# XG_CHECK_ROUNDS=N adds N rounds in which the two gateways take turns (SECONDS each, the one that
# goes first alternating), at 8 and at 64 connections, and prints the median of the rounds' ratios
# of the session check to check-session = off: on a busy machine one pair of runs says little.
# Needs XG_FB_SERVER_HOST, XG_FB_SERVER_USER and XG_FB_SERVER_PASSWORD, and nginx, wrk, node and
# npm (scripts/install.sh); installs node-firebird from the npm registry into the run's folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/xmlgateway}")
seconds=${2:-10}
[ -x "$program" ] || { echo "no gateway at $program: build it first" >&2; exit 2; }
# shellcheck source=lib/one_row_setup.sh
source "$root/bench/lib/one_row_setup.sh"
firebird4=${XG_BENCH_FIREBIRD4:-}
if [ -n "$firebird4" ]; then
  for variable in XG_FB4_SERVER_HOST XG_FB4_SERVER_USER XG_FB4_SERVER_PASSWORD XG_FB4_DATA_DIR; do
    [ -n "${!variable:-}" ] || { echo "$variable is not set: scripts/firebird4-server.sh start" >&2; exit 2; }
  done
  export XG_FB_SERVER_HOST=$XG_FB4_SERVER_HOST XG_FB_SERVER_USER=$XG_FB4_SERVER_USER
  export XG_FB_SERVER_PASSWORD=$XG_FB4_SERVER_PASSWORD XG_BENCH_SERVER_DATA_DIR=$XG_FB4_DATA_DIR
fi
require_bench_tools nginx

start_bench_work nginx

make_big_tables
build_floor
[ -n "$firebird4" ] || start_node_peer

# The gateway as the packaged units run it: xmlgateway.socket's listening socket as its standard
# input and `--fastcgi -` (a supervisor and its workers, as many as the default gives), the
# shipped configuration's defaults and kept attachments; once with the session check (the
# default) and once with [pool] check-session = off.
start_gateway() {  # NAME CHECK-SESSION [FASTCGI-SETTINGS]
  mkdir -p "$work/$1"
  printf '[pool]\nattachments = on\ncheck-session = %s\n' "$2" >"$work/$1/xmlgateway.conf"
  [ -z "${XG_MAX_PER_PROCESS:-}" ] || printf 'max-per-process = %s\n' "$XG_MAX_PER_PROCESS" >>"$work/$1/xmlgateway.conf"
  printf '[fastcgi]\n%b' "${3:-}" >>"$work/$1/xmlgateway.conf"
  python3 - "$work/$1/fastcgi.socket" "$program" <<'LAUNCH' >"$work/$1/gateway.out" 2>&1 &
import os, socket, sys
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(sys.argv[1])
listener.listen(128)
os.dup2(listener.fileno(), 0)
os.execve(sys.argv[2], [sys.argv[2], "--fastcgi", "-"],
          dict(os.environ, XMLGATEWAY_CONF=os.path.dirname(sys.argv[1]) + "/xmlgateway.conf", LANG="C"))
LAUNCH
  pids+=($!)
  gateway_pid[$1]=$!
  for _ in $(seq 1 100); do [ -S "$work/$1/fastcgi.socket" ] && break; sleep 0.1; done
}
declare -A gateway_pid
start_gateway checked on
start_gateway unchecked off
start_gateway recycled off 'max-requests = 50\n'

nginx_port=$(bench_port)
mkdir -p "$work/nginx"
cat >"$work/nginx.conf" <<CONF
daemon off;
user root;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  fastcgi_temp_path $work/nginx/fastcgi;
  proxy_temp_path $work/nginx/proxy;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  # As the package's snippet has it.
  upstream checked {
    server unix:$work/checked/fastcgi.socket;
    keepalive 16;
    keepalive_timeout 20s;
  }
  upstream unchecked {
    server unix:$work/unchecked/fastcgi.socket;
    keepalive 16;
    keepalive_timeout 20s;
  }
  upstream recycled {
    server unix:$work/recycled/fastcgi.socket;
    keepalive 16;
    keepalive_timeout 20s;
  }
  server {
    listen 127.0.0.1:$nginx_port;
    location ~ ^/(checked|unchecked|recycled)/xmlgateway\$ {
      include /etc/nginx/fastcgi_params;
      client_max_body_size 16m;
      fastcgi_read_timeout 300s;
      fastcgi_keep_conn on;
      fastcgi_pass \$1;
    }
  }
}
CONF
nginx -c "$work/nginx.conf" -e "$work/nginx/error.log" >"$work/nginx.out" 2>&1 &
pids+=($!)
checked_url=http://127.0.0.1:$nginx_port/checked/xmlgateway
unchecked_url=http://127.0.0.1:$nginx_port/unchecked/xmlgateway
recycled_url=http://127.0.0.1:$nginx_port/recycled/xmlgateway
wait_for "$checked_url"
write_bodies
check_answers "$checked_url"
check_answers "$unchecked_url"
check_answers "$recycled_url"

for connections in 8 64; do
  echo "wrk, $connections connections, ${seconds} s each: $bench_sql"
  measure "Gateway, session check, $connections" "$checked_url" "$work/server.body" '' "$connections"
  measure "Gateway, check-session = off, $connections" "$unchecked_url" "$work/server.body" '' "$connections"
  [ -n "$firebird4" ] || measure_node_peer "Node peer, $connections" "$connections"
  floor "Client library alone, kept, $connections" kept "$connections"
done
for connections in 8 64; do
  awk -v checked="${rps[Gateway, session check, $connections]}" \
    -v unchecked="${rps[Gateway, check-session = off, $connections]}" -v c="$connections" 'BEGIN {
    printf "%d connections: the default (session check or reset) answers %.2fx check-session = off\n", c, checked / unchecked
  }'
done
# The Node peer does not reach the 4.0 server: no comparison with it there.
if [ -z "$firebird4" ]; then
  for connections in 8 64; do
    for gateway in "session check" "check-session = off"; do
      awk -v gateway="${rps[Gateway, $gateway, $connections]}" -v node="${rps[Node peer, $connections]}" \
        -v gateway99="${p99[Gateway, $gateway, $connections]}" -v node99="${p99[Node peer, $connections]}" \
        -v floor="${rps[Client library alone, kept, $connections]}" -v c="$connections" -v name="$gateway" 'BEGIN {
        printf "%d connections, %s: the gateway answers %.2fx the Node peer'"'"'s req/s, p99 %s ms against %s ms; it reaches %.0f %% of the floor\n", c, name, gateway / node, gateway99, node99, 100 * gateway / floor
      }'
    done
  done
fi

rounds=${XG_CHECK_ROUNDS:-0}
if [ "$rounds" -gt 0 ]; then
  for connections in 8 64; do
    ratios=""
    for round in $(seq 1 "$rounds"); do
      order=("session check|$checked_url" "check-session = off|$unchecked_url")
      [ $((round % 2)) -eq 0 ] && order=("${order[1]}" "${order[0]}")
      for entry in "${order[@]}"; do
        measure "round $round, ${entry%%|*}, $connections" "${entry#*|}" "$work/server.body" '' "$connections"
      done
      ratios="$ratios $(awk -v on="${rps[round $round, session check, $connections]}" \
        -v off="${rps[round $round, check-session = off, $connections]}" 'BEGIN { printf "%.3f", on / off }')"
    done
    printf '%d connections, %d rounds: session check / check-session = off, per round:%s; median %s\n' \
      "$connections" "$rounds" "$ratios" "$(tr ' ' '\n' <<<"$ratios" | grep . | sort -n |
        awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')"
  done
fi
  printf '[fastcgi]\n%b' "${3:-}" >>"$work/$1/xmlgateway.conf"
