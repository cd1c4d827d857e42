#!/usr/bin/env bash
# Installs what is needed, builds the gateway and runs every test: unit tests, whole-process
# tests, database tests against the embedded engine and the Firebird servers (3.0, and 4.0 from
# the root that scripts/firebird4-server.sh makes once), and the HTTP tests
# through lighttpd; then the same tests again in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer; then a bounded run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install.sh" test

eval "$("$root/scripts/firebird-server.sh" start)"
trap '"$root/scripts/firebird-server.sh" stop' EXIT
eval "$("$root/scripts/firebird4-server.sh" start)"
trap '"$root/scripts/firebird4-server.sh" stop; "$root/scripts/firebird-server.sh" stop' EXIT

export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Runs ctest in a sanitizer build. When every failure was LeakSanitizer's tracer crashing at a
# process's exit (a fault of the checking tool, seen rarely in processes that loaded the Firebird
# client library, not reproduced in 750 runs on a quiet machine), the failed tests run once more
# and must pass then; any other failure fails the stage at once.
sanitizer_ctest() {
  local build=$1
  shift
  local report="$build/Testing/sanitizer-junit.xml"
  if ctest --test-dir "$build" --output-on-failure --timeout 600 --output-junit "$report" "$@"; then
    return 0
  fi
  echo "== checking the failures of $build"
  python3 "$root/scripts/leak-checker-crashed.py" "$report" || return 1
  echo "== the leak checker itself crashed: running the failed tests once more"
  ctest --test-dir "$build" --output-on-failure --timeout 600 --rerun-failed
}

for variant in build build-sanitize; do
  # The fault tests need the test-only program that faults on demand.
  flags=(-DXG_FAULT_INJECTION=ON)
  [ "$variant" = build-sanitize ] && flags+=(-DXG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  echo "== $variant"
  "$root/scripts/build.sh" "$root/$variant" "${flags[@]}"
  # The load test runs in the plain build only: under the sanitizers its hundreds of web-server
  # children measure the sanitizers, not the gateway. So does the package test (`package`),
  # which builds its own release build.
  if [ "$variant" = build ]; then
    ctest --test-dir "$root/$variant" --output-on-failure --timeout 600
  else
    # The processor-fault test through lighttpd runs in the plain build only: in this build a
    # faulting CGI child has been seen to hang with the web server's output pipe open (under
    # investigation), which stalls the run until its time-out.
    sanitizer_ctest "$root/$variant" -LE 'load|db|package' -E '^http_faults(_fcgi)?$'
    # In the database tests, which load the Firebird client library and its plugins,
    # LeakSanitizer's tracer crashes at exit while it scans the thread-local storage ("Tracer
    # caught signal 11"; most runs of these tests on some machines). They, and the gateway
    # processes they start (which inherit these settings), are checked without scanning
    # thread-local storage: a block reachable only from there is reported as a leak rather than
    # missed, and the dynamic linker's own allocations are suppressed.
    LSAN_OPTIONS="$LSAN_OPTIONS:use_tls=0" sanitizer_ctest "$root/$variant" -L db
  fi
done

# A bounded run of every fuzz target (XG_FUZZ_SECONDS each); scripts/fuzz.sh 3600 runs longer.
echo "== fuzz"
"$root/scripts/fuzz.sh" "${XG_FUZZ_SECONDS:-60}"
echo "all tests passed"
