#!/usr/bin/env bash
# Starts or stops a Firebird 4.0 server on 127.0.0.1:3051 for the tests and benchmarks that
# concern 4.0 servers. Debian 12 has no Firebird 4.0, so the server runs from a Debian 13 root
# made with debootstrap (Debian's own packages, nothing else), made once and kept in
# XG_FB4_ROOT (default /var/lib/xmlgateway-firebird4/root). `start` prints shell assignments of
# the connection data:
#   eval "$(scripts/firebird4-server.sh start)"
# XG_FB4_DATA_DIR is a folder where that server may create databases, named as the server sees
# it (inside the root). The mirror is the host's own Debian mirror (XG_DEBIAN_MIRROR overrides).
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

root=${XG_FB4_ROOT:-/var/lib/xmlgateway-firebird4/root}
port=3051
ready_mark=$root/.xmlgateway-ready
password_file=$root/etc/firebird/4.0/xmlgateway-test.password
data_dir=/var/lib/firebird/4.0/data
pid_file=$root/run/xmlgateway-firebird.pid

# The first Debian URI in the host's apt sources (deb822 or one-line form) that is not the
# security archive.
host_mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/ { print $2 }' |
    grep -v security | grep '/debian$' | head -n 1 || true)
  if [ -z "$uri" ]; then
    uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" { print $2 }' | grep -v security | grep '/debian/\?$' | head -n 1 || true)
  fi
  echo "${uri%/}"
}

in_root() { as_root chroot "$root" "$@"; }

mount_proc() {
  if ! mountpoint -q "$root/proc"; then as_root mount -t proc proc "$root/proc"; fi
}

make_root() {
  local mirror=${XG_DEBIAN_MIRROR:-$(host_mirror)}
  if [ -z "$mirror" ]; then
    echo "no Debian mirror in the apt sources; set XG_DEBIAN_MIRROR" >&2
    return 1
  fi
  command -v debootstrap >/dev/null || as_root apt-get install -y debootstrap >&2
  echo "making the Firebird 4.0 root in $root (once; a few minutes)" >&2
  if mountpoint -q "$root/proc" 2>/dev/null; then as_root umount "$root/proc"; fi
  as_root rm -rf "$root"
  as_root mkdir -p "$root"
  # debootstrap's --include does not resolve firebird4.0-server's dependencies: a minimal root,
  # then apt-get inside it.
  as_root debootstrap --variant=minbase trixie "$root" "$mirror" >&2
  as_root cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost\n' | as_root tee "$root/etc/hosts" >/dev/null
  mount_proc
  # No service starts inside the root while packages install.
  printf '#!/bin/sh\nexit 101\n' | as_root tee "$root/usr/sbin/policy-rc.d" >/dev/null
  as_root chmod 755 "$root/usr/sbin/policy-rc.d"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get update >&2
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    firebird4.0-server >&2
  configure_root
  as_root touch "$ready_mark"
}

# Port and address, a data folder the server may write, and SYSDBA's password.
configure_root() {
  local conf_dir=$root/etc/firebird/4.0
  printf 'RemoteServicePort = %s\nRemoteBindAddress = 127.0.0.1\n' "$port" |
    as_root tee "$conf_dir/service-port.conf" >/dev/null
  if ! grep -q '^RemoteBindAddress' "$conf_dir/firebird.conf"; then
    echo 'RemoteBindAddress = 127.0.0.1' | as_root tee -a "$conf_dir/firebird.conf" >/dev/null
  fi
  if ! grep -q '^RemoteServicePort' "$conf_dir/firebird.conf"; then
    echo "RemoteServicePort = $port" | as_root tee -a "$conf_dir/firebird.conf" >/dev/null
  fi
  in_root install -d -o firebird -g firebird -m 0770 "$data_dir"
  local password
  password=xg4$(od -An -N4 -tx4 /dev/urandom | tr -d ' \n')
  echo "create or alter user SYSDBA password '$password' using plugin Srp; commit;" |
    in_root isql-fb -q -user SYSDBA /var/lib/firebird/4.0/system/security4.fdb >&2
  printf '%s\n' "$password" | as_root tee "$password_file" >/dev/null
  as_root chmod 600 "$password_file"
}

port_answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

wait_for_port() {
  for _ in $(seq 1 300); do
    if port_answers; then return 0; fi
    sleep 0.1
  done
  echo "the Firebird 4.0 server does not answer on 127.0.0.1:$port" >&2
  return 1
}

server_pid() {
  local pid
  pid=$(cat "$pid_file" 2>/dev/null || true)
  if [ -n "$pid" ] && [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
    echo "$pid"
  fi
}

stop_server() {
  local pid
  pid=$(server_pid)
  if [ -n "$pid" ]; then
    as_root kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      [ -d "/proc/$pid" ] || break
      sleep 0.1
    done
    if [ -d "/proc/$pid" ]; then as_root kill -9 "$pid" 2>/dev/null || true; fi
  fi
  as_root rm -f "$pid_file"
}

start_server() {
  [ -f "$ready_mark" ] || make_root
  mount_proc
  stop_server
  if port_answers; then
    echo "port $port on 127.0.0.1 is taken by another program" >&2
    return 1
  fi
  # The server runs as the firebird user of the root, in its own session, its output in a log
  # inside the root; setsid and setpriv exec without forking, so the pid file names the server
  # itself and `stop` ends exactly this process.
  as_root chroot "$root" /bin/sh -c \
    "setsid setpriv --reuid=firebird --regid=firebird --init-groups /usr/sbin/firebird \
       </dev/null >>/var/log/xmlgateway-firebird.log 2>&1 &
     echo \$! >/run/xmlgateway-firebird.pid"
  wait_for_port
}

case "${1:-}" in
  start)
    start_server
    echo "export XG_FB4_SERVER_HOST=127.0.0.1/$port"
    echo "export XG_FB4_SERVER_USER=SYSDBA"
    echo "export XG_FB4_SERVER_PASSWORD='$(as_root cat "$password_file")'"
    echo "export XG_FB4_DATA_DIR=$data_dir"
    ;;
  stop)
    stop_server
    if mountpoint -q "$root/proc" 2>/dev/null; then as_root umount "$root/proc"; fi
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
