#!/usr/bin/env bash
# The configuration keys are described once, in the operator's manual (docs/operators.md); the
# man page (packaging/xmlgateway.8) and the shipped file (packaging/xmlgateway.conf) follow it.
# This test holds the three together:
# - every key of the shipped file, set or behind a "#", has its entry in the manual's
#   configuration reference and in the man page, under the same section;
# - every key of the manual and of the man page is in the shipped file;
# - the program accepts the shipped file with every "#" before a section or key line removed
#   (every key set to the value the file shows): a status request answers the STATUS document,
#   and the request log that the file's [log] section names gets its line.
# Usage: config_keys_test.sh PROGRAM
set -uo pipefail
export LC_ALL=C
program=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
conffile=$root/packaging/xmlgateway.conf
manual=$root/docs/operators.md
manpage=$root/packaging/xmlgateway.8

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# "section key" lines, sorted, of each description.
conffile_keys() {
  awk '
    /^#?\[[a-z]+\][ \t]*$/ { section = $0; sub(/^#?\[/, "", section); sub(/\].*/, "", section); next }
    /^#?[a-z][a-z-]*[ \t]*=/ { key = $0; sub(/^#/, "", key); sub(/[ \t]*=.*/, "", key); print section, key }
  ' "$conffile" | sort
}
manual_keys() {
  awk '
    /^## / { inside = ($0 == "## Configuration reference"); next }
    !inside { next }
    /^### \[[a-z]+\]/ { section = $2; gsub(/[][]/, "", section); next }
    /^#### `[a-z][a-z-]*`/ { key = $2; gsub(/`/, "", key); print section, key }
  ' "$manual" | sort
}
manpage_keys() {
  awk '
    /^\.SH / { inside = ($0 == ".SH CONFIGURATION"); next }
    !inside { next }
    /^\.SS \[[a-z]+\]/ { section = $2; gsub(/[][]/, "", section); next }
    /^\.TP/ { term = 1; next }
    term && /^\.B[IR]? / { key = $2; gsub(/\\/, "", key); print section, key }
    { term = 0 }
  ' "$manpage" | sort
}

conffile_keys >/tmp/xg-keys-conffile.$$
manual_keys >/tmp/xg-keys-manual.$$
manpage_keys >/tmp/xg-keys-manpage.$$
trap 'rm -f /tmp/xg-keys-*.$$' EXIT
# A parser that found nothing would let every comparison pass.
for list in conffile manual manpage; do
  [ "$(wc -l </tmp/xg-keys-$list.$$)" -ge 20 ] ||
    fail "only $(wc -l </tmp/xg-keys-$list.$$) keys read from the $list: its form changed?"
done
while read -r section key; do
  grep -qx "$section $key" /tmp/xg-keys-manual.$$ ||
    fail "[$section] $key of packaging/xmlgateway.conf has no entry in docs/operators.md (#### \`$key\` under ### [$section] of ## Configuration reference)"
  grep -qx "$section $key" /tmp/xg-keys-manpage.$$ ||
    fail "[$section] $key of packaging/xmlgateway.conf is not in packaging/xmlgateway.8 (.TP under .SS [$section])"
done </tmp/xg-keys-conffile.$$
for list in manual manpage; do
  while read -r section key; do
    grep -qx "$section $key" /tmp/xg-keys-conffile.$$ ||
      fail "[$section] $key of the $list is not in packaging/xmlgateway.conf (as a line \"#$key = ...\")"
  done </tmp/xg-keys-$list.$$
done
[ "$failures" -eq 0 ] && echo "$(wc -l </tmp/xg-keys-conffile.$$) keys, the same in the shipped file, the manual and the man page"

# --- The program takes the shipped file with every key set.
state=$(mktemp -d /tmp/xg-docs.XXXXXX)
trap 'rm -f /tmp/xg-keys-*.$$; rm -rf "$state"' EXIT
# The request log goes to the test's folder instead of /var/log/xmlgateway.
sed -e 's/^#\[/[/' -e 's/^#\([a-z][a-z-]*[ \t]*=\)/\1/' \
  -e "s|^requests[ \t]*=.*|requests = $state/requests.log|" "$conffile" >"$state/xmlgateway.conf"
grep -q "^requests = $state/requests.log" "$state/xmlgateway.conf" || fail "the shipped file has no [log] requests line"

request='<?xml version="1.0"?><SENDDATA><SERVICE>SERVICESTATUS</SERVICE></SENDDATA>'
body="SENDDATA=$(printf '%s' "$request" | base64 -w0 | sed 's/+/%2B/g; s|/|%2F|g; s/=/%3D/g')"
printf '%s' "$body" >"$state/body"
mkdir "$state/lock"
env -i PATH="$PATH" XMLGATEWAY_CONF="$state/xmlgateway.conf" FIREBIRD_LOCK="$state/lock" \
  REQUEST_METHOD=POST SERVER_PROTOCOL=HTTP/1.1 CONTENT_LENGTH=${#body} REMOTE_ADDR=127.0.0.1 \
  HTTP_USER_AGENT=config-keys-test "$program" <"$state/body" >"$state/answer" 2>"$state/stderr"
code=$?
[ "$code" -eq 0 ] || fail "the program exited with $code: $(cat "$state/stderr")"
tr -d '\r' <"$state/answer" | grep -qx '<STATUS>' ||
  fail "the shipped file with every key set is refused: $(head -c 400 "$state/answer")"
grep -q 'mode=cgi service=SERVICESTATUS .* outcome=ok ' "$state/requests.log" 2>/dev/null ||
  fail "the request log of the shipped file's [log] section has no line for the request"

[ "$failures" -eq 0 ] && echo "PASS" || echo "$failures failure(s)"
[ "$failures" -eq 0 ]
