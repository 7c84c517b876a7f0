#!/usr/bin/env bash
# Soak: the autopilot plays through many levels (the shipped set wraps after 32) while the
# process's resident memory is sampled every second. Prints the samples and a verdict line.
# Usage: tools/soak.sh [BUILD_DIR] [LEVELS]      (defaults: build 200)
set -euo pipefail
build=${1:-build}
levels=${2:-200}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
out="$data/summary.json"
"$build/beltdrop" sim --autoplay --levels "$levels" --frames 100000000 --seed 7 --data-dir "$data" \
  >"$out" 2>/dev/null &
pid=$!
samples=()
t=0
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] && samples+=("$rss") && printf 't=%4ds rss=%6d KiB\n' "$t" "$rss"
  sleep 1
  t=$((t + 1))
done
wait "$pid"
cat "$out"
n=${#samples[@]}
if [ "$n" -ge 4 ]; then
  # Compare the second quarter with the last quarter of the run (the first holds start-up growth).
  q=$((n / 4))
  early=0; late=0
  for ((i = q; i < 2 * q; i++)); do early=$((early + samples[i])); done
  for ((i = n - q; i < n; i++)); do late=$((late + samples[i])); done
  early=$((early / q)); late=$((late / q))
  echo "soak: $levels levels, $n samples, second-quarter mean ${early} KiB, last-quarter mean ${late} KiB, growth $((late - early)) KiB"
fi
