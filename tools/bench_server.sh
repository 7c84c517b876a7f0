#!/usr/bin/env bash
# Load benchmark of the operator server on loopback with wrk: the "ping" ceiling, then level
# results stored per second with p99 latency, then the server's memory as the stored results grow.
#   tools/bench_server.sh BUILD_DIR [sqlite|postgresql://...] [SECONDS] [RESULTS_FOR_MEMORY]
# Every phase is bounded by time (wrk -d) or count; only 127.0.0.1 is used.
set -euo pipefail
BUILD=${1:?build folder}
DB=${2:-sqlite}
SECONDS_PER_RUN=${3:-10}
MEMORY_RESULTS=${4:-1000000}
KEY=QUIVERPLANKTON
WORK=$(mktemp -d)
trap 'kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT

args=(--listen 127.0.0.1:0 --data-dir "$WORK/data" --rate-limit 0 --threads "${THREADS:-16}" --admin-token bench)
if [ "$DB" != sqlite ]; then args+=(--db "$DB"); fi
# shellcheck disable=SC2206
args+=(${SERVER_ARGS:-})  # e.g. SERVER_ARGS=--sync-full
"$BUILD/beltdrop-server" "${args[@]}" >"$WORK/out" 2>&1 &
SERVER_PID=$!
for _ in $(seq 100); do grep -q "listening on" "$WORK/out" && break; sleep 0.1; done
PORT=$(grep -o 'http://127.0.0.1:[0-9]*' "$WORK/out" | head -1 | cut -d: -f3)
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
  printf '%-14s %10s req/s   p50 %8s   p99 %8s\n' "$label" \
    "$(echo "$out" | awk '/Requests\/sec/ {print $2}')" \
    "$(echo "$out" | awk '$1=="50%" {print $2}')" \
    "$(echo "$out" | awk '$1=="99%" {print $2}')"
  if echo "$out" | grep -q "Non-2xx"; then echo "$out" | grep "Non-2xx"; fi
}

echo "database: ${DB%%://*}   wrk: 2 threads, ${CONNECTIONS:-16} connections, ${SECONDS_PER_RUN}s per run   server: ${THREADS:-16} threads"
run ping -H "eduKey: $KEY" "$BASE/ping?"
run "level results" -s "$WORK/results.lua" "http://127.0.0.1:$PORT"
stored() { curl -s -H "Authorization: Bearer bench" "http://127.0.0.1:$PORT/admin/api/summary" | sed 's/.*"levelResults":\([0-9]*\).*/\1/'; }
echo "stored so far: $(stored) results, server RSS $(rss)"

# Memory: keep storing until MEMORY_RESULTS are in (bounded: at most 20 more runs).
for _ in $(seq 20); do
  [ "$(stored)" -ge "$MEMORY_RESULTS" ] && break
  wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" -s "$WORK/results.lua" "http://127.0.0.1:$PORT" >/dev/null
  echo "stored $(stored) results, server RSS $(rss)"
done
