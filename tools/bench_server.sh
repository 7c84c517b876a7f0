#!/usr/bin/env bash
# Load benchmark of the operator server on loopback with wrk: the "ping" ceiling, then level
# results stored per second with p99 latency, then the server's memory as the stored results grow.
#   tools/bench_server.sh BUILD_DIR [sqlite|postgresql://...] [SECONDS] [RESULTS_FOR_MEMORY]
# PROCESSES=N starts N server processes on the one database (PostgreSQL), each loaded by its own
# wrk at the same time; the rates are their sums and p99 the worst of them. SUMMARIES=N keeps N
# clients asking for the summary all the while (the game's requests' p99 beside the dashboard).
# PLAYERS (2000) is how many players each process's reports come from.
# Every phase is bounded by time (wrk -d) or count; only 127.0.0.1 is used.
set -euo pipefail
BUILD=${1:?build folder}
DB=${2:-sqlite}
SECONDS_PER_RUN=${3:-10}
MEMORY_RESULTS=${4:-1000000}
PROCESSES=${PROCESSES:-1}
SUMMARIES=${SUMMARIES:-0}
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

PORTS=()
for i in $(seq "$PROCESSES"); do
  args=(--listen 127.0.0.1:0 --data-dir "$WORK/data$i" --rate-limit 0 --threads "${THREADS:-16}" --admin-token bench)
  if [ "$DB" != sqlite ]; then args+=(--db "$DB"); fi
  # shellcheck disable=SC2206
  args+=(${SERVER_ARGS:-})  # e.g. SERVER_ARGS=--sync-full
  "$BUILD/beltdrop-server" "${args[@]}" >"$WORK/out$i" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do grep -q "listening on" "$WORK/out$i" && break; sleep 0.1; done
  PORTS+=("$(grep -o 'http://127.0.0.1:[0-9]*' "$WORK/out$i" | head -1 | cut -d: -f3)")
done
PORT=${PORTS[0]}

rss() { awk '/VmRSS/ {print $2 " kB"}' "/proc/${PIDS[0]}/status"; }

# Reports come from PLAYERS players per process (as a live game's do: one player's reports are
# few and far between), spread over the 32 levels of the built-in set.
for i in $(seq "$PROCESSES"); do
  port=${PORTS[$((i - 1))]}
  # shellcheck disable=SC2016
  mapfile -t ids < <(seq "${PLAYERS:-2000}" | xargs -P 8 -I{} curl -s -H "eduKey: $KEY" \
    "http://127.0.0.1:$port/standalone/api/xdqfj?a=3&b=bench-$i-{}&c=bench&d=1" | sed 's/"}/"}\n/g' |
    sed -n 's/.*"e":"\([0-9]*\)".*/\1/p')
  cat >"$WORK/results$i.lua" <<LUA
local n = 0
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

run() {  # label, then "ping" or "results"
  local label=$1 what=$2 i
  local wrks=()
  for i in $(seq "$PROCESSES"); do
    local port=${PORTS[$((i - 1))]}
    if [ "$what" = ping ]; then
      wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" --latency -H "eduKey: $KEY" \
        "http://127.0.0.1:$port/standalone/api/ping?" >"$WORK/wrk$i" &
      wrks+=($!)
    else
      wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" --latency -s "$WORK/results$i.lua" \
        "http://127.0.0.1:$port" >"$WORK/wrk$i" &
      wrks+=($!)
    fi
  done
  wait "${wrks[@]}"
  local rate=0 p50=0 p99=0
  for i in $(seq "$PROCESSES"); do
    rate=$(awk -v a="$rate" '/Requests\/sec/ {printf "%.0f", a + $2}' "$WORK/wrk$i")
    p50=$(awk '$1=="50%" {print $2}' "$WORK/wrk$i" | ms | awk -v a="$p50" '{print ($1 > a ? $1 : a)}')
    p99=$(awk '$1=="99%" {print $2}' "$WORK/wrk$i" | ms | awk -v a="$p99" '{print ($1 > a ? $1 : a)}')
    if grep -q "Non-2xx" "$WORK/wrk$i"; then grep "Non-2xx" "$WORK/wrk$i"; fi
  done
  printf '%-14s %10s req/s   p50 %8s ms   p99 %8s ms\n' "$label" "$rate" "$p50" "$p99"
}

SUMMARY_PIDS=()
summaries() {  # SUMMARIES connections asking for the summary back to back, through both runs
  if [ "$SUMMARIES" -gt 0 ]; then
    wrk -t 1 -c "$SUMMARIES" -d "$((SECONDS_PER_RUN * 2 + 2))s" --latency -H "Authorization: Bearer bench" \
      "http://127.0.0.1:$PORT/admin/api/summary" >"$WORK/summaries" &
    SUMMARY_PIDS+=($!)
  fi
}

echo "database: ${DB%%://*}   processes: $PROCESSES   wrk: 2 threads, ${CONNECTIONS:-16} connections each, ${SECONDS_PER_RUN}s per run   server: ${THREADS:-16} threads   summaries alongside: $SUMMARIES"
summaries
run ping ping
run "level results" results
if [ "$SUMMARIES" -gt 0 ]; then
  wait "${SUMMARY_PIDS[@]}"
  printf '%-14s %10s req/s   p99 %s (503 "busy" answers: %s)\n' "summaries" \
    "$(awk '/Requests\/sec/ {print $2}' "$WORK/summaries")" "$(awk '$1=="99%" {print $2}' "$WORK/summaries")" \
    "$(awk '/Non-2xx/ {print $NF}' "$WORK/summaries")"
fi
SUMMARY_PIDS=()
stored() { curl -s -H "Authorization: Bearer bench" "http://127.0.0.1:$PORT/admin/api/summary" | sed 's/.*"levelResults":\([0-9]*\).*/\1/'; }
echo "stored so far: $(stored) results, server RSS $(rss)"

# Memory: keep storing until MEMORY_RESULTS are in (bounded: at most 20 more runs).
for _ in $(seq 20); do
  [ "$(stored)" -ge "$MEMORY_RESULTS" ] && break
  wrk -t 2 -c "${CONNECTIONS:-16}" -d "${SECONDS_PER_RUN}s" -s "$WORK/results1.lua" "http://127.0.0.1:$PORT" >/dev/null
  echo "stored $(stored) results, server RSS $(rss)"
done
