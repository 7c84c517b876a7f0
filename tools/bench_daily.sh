#!/usr/bin/env bash
# The cost of proving daily challenge runs: how many runs one core verifies per second, each
# verified as the server does it (`beltdrop daily-verify` as a child process, start-up included):
# a file refused before any play (the process alone), a typical run (one autoplayed attempt at
# the day's tower, 60 Hz), the same at 300 Hz, and the longest file taken (15 minutes of frames at
# 300 a second, the verifier's limits; no finger, so it never ends and every frame is played).
# The longest plausible run of real play is worked out from the typical runs' cost per frame.
#   tools/bench_daily.sh [BUILD] [RUNS]      (default: build, 20 runs of each)
set -euo pipefail
BUILD=${1:-build}
RUNS=${2:-20}
GAME="$BUILD/beltdrop"
[ -x "$GAME" ] || { echo "no $GAME (build first)" >&2; exit 1; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
DAY=$(date -u +%Y%m%d)
# One core, as a verifier thread of the server gets.
PIN=()
if command -v taskset >/dev/null; then PIN=(taskset -c 0); fi

"$GAME" sim --daily "$DAY" --autoplay --record "$TMP/typical.bdreplay" >"$TMP/typical.json" 2>/dev/null
"$GAME" sim --daily "$DAY" --autoplay --hz 300 --record "$TMP/fast.bdreplay" >"$TMP/fast.json" 2>/dev/null
head -c 2000 "$TMP/typical.bdreplay" >"$TMP/cut.bdreplay"
# The longest: no finger at all, so the run never ends and every frame up to the limit is played.
"$GAME" sim --daily "$DAY" --hz 300 --frames 269999 --record "$TMP/longest.bdreplay" >"$TMP/longest.json" 2>/dev/null

digest=$(python3 - "$TMP/typical.bdreplay" <<'PY'
import json, struct, sys
b = open(sys.argv[1], 'rb').read()
n = struct.unpack('<I', b[12:16])[0]
print(json.loads(b[16:16 + n])['levelDigest'])
PY
)
seed=$(python3 - "$DAY" <<'PY'
import sys
M = (1 << 64) - 1
z = (int(sys.argv[1]) + 0x9E3779B97F4A7C15) & M
z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
print(z ^ (z >> 31) or 1)
PY
)

measure() {  # name file
    local name=$1 file=$2 start end verdict
    verdict=$("${PIN[@]}" "$GAME" daily-verify "$file" --day "$DAY" --seed "$seed" --level-digest "$digest" \
        --max-game-seconds 100000 2>/dev/null || true)
    start=$(date +%s.%N)
    for _ in $(seq "$RUNS"); do
        "${PIN[@]}" "$GAME" daily-verify "$file" --day "$DAY" --seed "$seed" --level-digest "$digest" \
            --max-game-seconds 100000 >/dev/null 2>&1 || true
    done
    end=$(date +%s.%N)
    python3 - "$name" "$start" "$end" "$RUNS" "$(stat -c %s "$file")" "$verdict" <<'PY'
import json, sys
name, start, end, runs, size, verdict = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
each = (end - start) / runs
v = json.loads(verdict)
frames = v.get('frames')
print(f"{name:8s} {size:7d} B  {str(frames or '-'):>7s} frames  {each * 1000:8.1f} ms a run  {1 / each:7.2f} runs/s/core  ({v['verdict']}{': ' + v['reason'][:40] if 'reason' in v else ''})")
PY
}
echo "daily-verify on one core, $RUNS runs each:"
measure refused "$TMP/cut.bdreplay"
measure typical "$TMP/typical.bdreplay"
measure 300Hz "$TMP/fast.bdreplay"
RUNS=$(( RUNS > 3 ? 3 : RUNS )) measure longest "$TMP/longest.bdreplay"
