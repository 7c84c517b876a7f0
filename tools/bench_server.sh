#!/usr/bin/env bash
# Load benchmark of the operator server on loopback with wrk: "ping" (the HTTP ceiling) and level
# results stored per second with p50/p99, each with kept-alive connections and with a new
# connection per request (as phones reporting every 60 s mostly do); then a flood of idle and
# slow connections while a normal client pings; then the server's memory as stored results grow.
#   tools/bench_server.sh BUILD_DIR [sqlite|postgresql://...] [SECONDS] [RESULTS_FOR_MEMORY]
# PROCESSES=N starts N server processes on the one database (PostgreSQL), each loaded by its own
# wrk at the same time; the rates are their sums and p50/p99 the worst of them. SUMMARIES=N keeps
# N clients asking for the summary on the dashboard's port all the while (the game's requests'
# p99 beside the dashboard). PLAYERS (2000) is how many players each process's reports come from.
# FLOOD_IDLE / FLOOD_SLOW / FLOOD_SECONDS size the flood (default 10000 / 2000 / 20; FLOOD_IDLE=0
# FLOOD_SLOW=0 skips it); RESULTS_FOR_MEMORY 0 skips the memory phase. NEW_CONNECTIONS=0 skips the
# new-connection runs. SERVER=path runs another server binary (an older build, for before/after
# figures; the flood tool still comes from BUILD_DIR).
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
PROCESSES=${PROCESSES:-1}
SUMMARIES=${SUMMARIES:-0}
NEW_CONNECTIONS=${NEW_CONNECTIONS:-1}
KEY=QUIVERPLANKTON
TODAY=$(date +%Y%m%d)
WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# Thousands of connections need as many descriptors on both ends: raise this shell's limit (the
# server and the flood tool inherit it) as far as the hard limit allows.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

PORTS=()
ADMIN_PORTS=()
for i in $(seq "$PROCESSES"); do
  args=(--listen 127.0.0.1:0 --data-dir "$WORK/data$i" --rate-limit 0 --threads "${THREADS:-16}" --admin-token bench)
  if [ "$DB" != sqlite ]; then args+=(--db "$DB"); fi
  # shellcheck disable=SC2206
  args+=(${SERVER_ARGS:-})  # e.g. SERVER_ARGS=--sync-full
  "$SERVER" "${args[@]}" >"$WORK/out$i" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do grep -q "listening on" "$WORK/out$i" && break; sleep 0.1; done
  sleep 0.2
  port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$WORK/out$i" | head -1 | cut -d: -f3)
  # The dashboard's own port where the server has one, else the same port.
  admin=$(grep -o 'dashboard on http://127.0.0.1:[0-9]*' "$WORK/out$i" | head -1 | cut -d: -f3 || true)
  PORTS+=("$port")
  ADMIN_PORTS+=("${admin:-$port}")
done
PORT=${PORTS[0]}
ADMIN_PORT=${ADMIN_PORTS[0]}

rss() { awk '/VmRSS/ {print $2 " kB"}' "/proc/${PIDS[0]}/status"; }

# Reports come from PLAYERS players per process (as a live game's do: one player's reports are
# few and far between), spread over the 32 levels of the built-in set.
for i in $(seq "$PROCESSES"); do
  port=${PORTS[$((i - 1))]}
  # shellcheck disable=SC2016
  mapfile -t ids < <(seq "${PLAYERS:-2000}" | xargs -P 8 -I{} curl -s -H "eduKey: $KEY" \
    "http://127.0.0.1:$port/standalone/api/xdqfj?a=3&b=bench-$i-{}&c=bench&d=1" | sed 's/"}/"}\n/g' |
    sed -n 's/.*"e":"\([0-9]*\)".*/\1/p')
  # Each wrk thread starts elsewhere in the player list, so that the threads do not send the same
  # player's reports at the same moment (a live game's players report a minute apart).
  cat >"$WORK/results$i.lua" <<LUA
local threads = 0
function setup(thread)
  threads = threads + 1
  thread:set("start", threads * math.floor(${#ids[@]} / 2))
end
function init(args)
  n = start
end
local players = { $(IFS=,; echo "${ids[*]}") }
wrk.headers["eduKey"] = "$KEY"
request = function()
  n = n + 1
  return wrk.format("GET", "/standalone/api/gqhni?a=3&b=" .. players[n % #players + 1] .. "&c=$TODAY&d=LevelSuccess:%20" .. (n % 32) .. "&e=1")
end
LUA
done

ms() {  # wrk's latency text (us, ms, s) in milliseconds
  awk '{ v = $1; if (v ~ /us$/) { sub(/us$/, "", v); v /= 1000 } else if (v ~ /ms$/) { sub(/ms$/, "", v) } else if (v ~ /s$/) { sub(/s$/, "", v); v *= 1000 } printf "%.2f", v }'
}

RATE=0
run() {  # label, "ping" or "results", then more wrk arguments (e.g. -H "Connection: close")
  local label=$1 what=$2 i
  shift 2
  local wrks=()
  for i in $(seq "$PROCESSES"); do
    local port=${PORTS[$((i - 1))]}
    if [ "$what" = ping ]; then
      wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" --latency -H "eduKey: $KEY" "$@" \
        "http://127.0.0.1:$port/standalone/api/ping?" >"$WORK/wrk$i" &
    else
      wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" --latency -s "$WORK/results$i.lua" "$@" \
        "http://127.0.0.1:$port" >"$WORK/wrk$i" &
    fi
    wrks+=($!)
  done
  wait "${wrks[@]}"
  local rate=0 p50=0 p99=0
  for i in $(seq "$PROCESSES"); do
    rate=$(awk -v a="$rate" '/Requests\/sec/ {printf "%.0f", a + $2}' "$WORK/wrk$i")
    p50=$(awk '$1=="50%" {print $2}' "$WORK/wrk$i" | ms | awk -v a="$p50" '{print ($1 > a ? $1 : a)}')
    p99=$(awk '$1=="99%" {print $2}' "$WORK/wrk$i" | ms | awk -v a="$p99" '{print ($1 > a ? $1 : a)}')
    if grep -q "Non-2xx" "$WORK/wrk$i"; then grep "Non-2xx" "$WORK/wrk$i"; fi
    if grep -q "Socket errors" "$WORK/wrk$i"; then grep "Socket errors" "$WORK/wrk$i"; fi
  done
  RATE=$rate
  printf '%-30s %10s req/s   p50 %8s ms   p99 %8s ms\n' "$label" "$rate" "$p50" "$p99"
}
share() {  # label, results rate, ping rate
  awk -v l="$1" -v r="$2" -v p="$3" 'BEGIN { if (p > 0) printf "%-30s %9.0f %% of ping\n", l, 100 * r / p }'
}

SUMMARY_PIDS=()
RUNS=2
if [ "$NEW_CONNECTIONS" != 0 ]; then RUNS=4; fi
if [ "$SUMMARIES" -gt 0 ]; then  # SUMMARIES connections asking for the summary back to back, through every run
  wrk -t 1 -c "$SUMMARIES" -d "$((SECONDS_PER_RUN * RUNS + 2))s" --latency -H "Authorization: Bearer bench" \
    "http://127.0.0.1:$ADMIN_PORT/admin/api/summary" >"$WORK/summaries" &
  SUMMARY_PIDS+=($!)
fi

echo "database: ${DB%%://*}   processes: $PROCESSES   wrk: 2 threads, ${CONNECTIONS:-16} connections each, ${SECONDS_PER_RUN}s per run   server: ${THREADS:-16} threads   summaries alongside: $SUMMARIES"
run "ping, kept alive" ping
PING_KEPT=$RATE
if [ "$NEW_CONNECTIONS" != 0 ]; then
  run "ping, new connection each" ping -H "Connection: close"
  PING_NEW=$RATE
fi
run "level results, kept alive" results
share "  results, kept alive" "$RATE" "$PING_KEPT"
if [ "$NEW_CONNECTIONS" != 0 ]; then
  run "level results, new connection" results -H "Connection: close"
  share "  results, new connection" "$RATE" "$PING_NEW"
fi
if [ "$SUMMARIES" -gt 0 ]; then
  wait "${SUMMARY_PIDS[@]}"
  printf '%-30s %10s req/s   p99 %s (503 "busy" answers: %s)\n' "summaries" \
    "$(awk '/Requests\/sec/ {print $2}' "$WORK/summaries")" "$(awk '$1=="99%" {print $2}' "$WORK/summaries")" \
    "$(awk '/Non-2xx/ {print $NF}' "$WORK/summaries")"
fi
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
  echo "server RSS during the flood: $(rss), $(ls "/proc/${PIDS[0]}/fd" | wc -l) descriptors open"
  wait "$FLOOD_PID"
  cat "$WORK/flood"
fi

# Memory: keep storing until MEMORY_RESULTS are in (bounded: at most 20 more runs).
for _ in $(seq 20); do
  [ "$(stored)" -ge "$MEMORY_RESULTS" ] && break
  wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" -s "$WORK/results1.lua" "http://127.0.0.1:$PORT" >/dev/null
  echo "stored $(stored) results, server RSS $(rss)"
done
