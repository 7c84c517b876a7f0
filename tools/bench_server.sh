#!/usr/bin/env bash
# Load benchmark of the operator server on loopback with wrk: "ping" (the HTTP ceiling) and level
# results stored per second with p50/p99, each with kept-alive connections and with a new
# connection per request (as phones reporting every 60 s mostly do); then a flood of idle and
# slow connections while a normal client pings; then the server's memory as stored results grow.
#   tools/bench_server.sh BUILD_DIR [sqlite|postgresql://...] [SECONDS] [RESULTS_FOR_MEMORY]
# FLOOD_IDLE / FLOOD_SLOW / FLOOD_SECONDS size the flood (default 10000 / 2000 / 20; FLOOD_IDLE=0
# skips it); RESULTS_FOR_MEMORY 0 skips the memory phase. SERVER=path runs another server binary
# (an older build, for before/after figures; the flood tool still comes from BUILD_DIR).
# Every phase is bounded by time (wrk -d) or count; only 127.0.0.1 is used.
set -euo pipefail
BUILD=${1:?build folder}
DB=${2:-sqlite}
SECONDS_PER_RUN=${3:-10}
MEMORY_RESULTS=${4:-1000000}
SERVER=${SERVER:-$BUILD/beltdrop-server}
FLOOD_IDLE=${FLOOD_IDLE:-10000}
FLOOD_SLOW=${FLOOD_SLOW:-2000}
FLOOD_SECONDS=${FLOOD_SECONDS:-20}
KEY=QUIVERPLANKTON
WORK=$(mktemp -d)
trap 'kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT

# Thousands of connections need as many descriptors on both ends: raise this shell's limit (the
# server and the flood tool inherit it) as far as the hard limit allows.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

args=(--listen 127.0.0.1:0 --data-dir "$WORK/data" --rate-limit 0 --threads "${THREADS:-16}" --admin-token bench)
if [ "$DB" != sqlite ]; then args+=(--db "$DB"); fi
# shellcheck disable=SC2206
args+=(${SERVER_ARGS:-})  # e.g. SERVER_ARGS=--sync-full
"$SERVER" "${args[@]}" >"$WORK/out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do grep -q "listening on" "$WORK/out" && break; sleep 0.1; done
sleep 0.2
PORT=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$WORK/out" | head -1 | cut -d: -f3)
# The dashboard's own port where the server has one, else the same port.
ADMIN_PORT=$(grep -o 'dashboard on http://127.0.0.1:[0-9]*' "$WORK/out" | head -1 | cut -d: -f3 || true)
ADMIN_PORT=${ADMIN_PORT:-$PORT}
BASE="http://127.0.0.1:$PORT/standalone/api"
PLAYER=$(curl -s -H "eduKey: $KEY" "$BASE/xdqfj?a=3&b=bench-device&c=bench&d=1" | sed 's/.*"e":"\([0-9]*\)".*/\1/')

rss() { awk '/VmRSS/ {print $2 " kB"}' "/proc/$SERVER_PID/status"; }

# Every request names a new level id, so nothing is a repeat of another.
cat >"$WORK/results.lua" <<LUA
local n = 0
wrk.headers["eduKey"] = "$KEY"
request = function()
  n = n + 1
  return wrk.format("GET", "/standalone/api/gqhni?a=3&b=$PLAYER&c=20261224&d=LevelSuccess:%20" .. (n % 1000) .. "&e=1")
end
LUA

run() {  # label, wrk args...
  local label=$1
  shift
  local out
  out=$(wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" --latency "$@")
  printf '%-30s %10s req/s   p50 %8s   p99 %8s\n' "$label" \
    "$(echo "$out" | awk '/Requests\/sec/ {print $2}')" \
    "$(echo "$out" | awk '$1=="50%" {print $2}')" \
    "$(echo "$out" | awk '$1=="99%" {print $2}')"
  if echo "$out" | grep -q "Non-2xx"; then echo "$out" | grep "Non-2xx"; fi
  if echo "$out" | grep -q "Socket errors"; then echo "$out" | grep "Socket errors"; fi
}

echo "database: ${DB%%://*}   wrk: 2 threads, ${CONNECTIONS:-16} connections, ${SECONDS_PER_RUN}s per run   server: ${THREADS:-16} threads"
run "ping, kept alive" -H "eduKey: $KEY" "$BASE/ping?"
run "ping, new connection each" -H "eduKey: $KEY" -H "Connection: close" "$BASE/ping?"
run "level results, kept alive" -s "$WORK/results.lua" "http://127.0.0.1:$PORT"
run "level results, new connection" -H "Connection: close" -s "$WORK/results.lua" "http://127.0.0.1:$PORT"
stored() {  # the total (the first "levelResults" of the summary; days and levels repeat the name)
  curl -s -H "Authorization: Bearer bench" "http://127.0.0.1:$ADMIN_PORT/admin/api/summary" |
    grep -o '"levelResults":[0-9]*' | head -1 | cut -d: -f2
}
echo "stored so far: $(stored) results, server RSS $(rss)"

if [ "$FLOOD_IDLE" -gt 0 ] || [ "$FLOOD_SLOW" -gt 0 ]; then
  echo "flood: $FLOOD_IDLE idle + $FLOOD_SLOW slow connections for ${FLOOD_SECONDS}s, a normal client pinging every 50 ms"
  "$BUILD/beltdrop-http-flood" --port "$PORT" --idle "$FLOOD_IDLE" --slow "$FLOOD_SLOW" --seconds "$FLOOD_SECONDS" \
    --probe-interval-ms 50 >"$WORK/flood" &
  FLOOD_PID=$!
  sleep $((FLOOD_SECONDS / 2))
  echo "server RSS during the flood: $(rss), $(ls /proc/$SERVER_PID/fd | wc -l) descriptors open"
  wait "$FLOOD_PID"
  cat "$WORK/flood"
fi

# Memory: keep storing until MEMORY_RESULTS are in (bounded: at most 20 more runs).
for _ in $(seq 20); do
  [ "$(stored)" -ge "$MEMORY_RESULTS" ] && break
  wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" -s "$WORK/results.lua" "http://127.0.0.1:$PORT" >/dev/null
  echo "stored $(stored) results, server RSS $(rss)"
done
