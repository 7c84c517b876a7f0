#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a number of seconds each, from a seed corpus
# that starts with the shipped data. Usage: tools/run_fuzz.sh BUILD_DIR SECONDS
# A crash stops the run with the reproducer saved in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
build=${1:?usage: run_fuzz.sh BUILD_DIR SECONDS}
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

run() {  # name, seed files...
  local name=$1
  shift
  local bin="$build/fuzz/$name"
  local corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  for seed in "$@"; do cp -n "$seed" "$corpus/" 2>/dev/null || true; done
  echo "fuzz: $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$corpus" 2>&1 | tail -n 4
  test "${PIPESTATUS[0]}" -eq 0
}

printf '3' > "$build/seed-int"; printf '0.1' > "$build/seed-float"; printf 'true' > "$build/seed-bool"
printf '"0"' > "$build/seed-string"
printf '[{"date":20261223,"pID":-1,"count":1,"duration":0}]' > "$build/seed-records"
run fuzz_level_text "$root/data/DefaultLevelData.txt"
run fuzz_savestore "$build/seed-int" "$build/seed-float" "$build/seed-bool" "$build/seed-string" "$build/seed-records"
printf 'HTTP/1.1 200 OK' > "$build/seed-status"; printf '{"e":"42"}' > "$build/seed-register"
printf '{"ex":"","d":7,"e":"https://example.invalid/levels"}' > "$build/seed-hveax"
run fuzz_api_replies "$build/seed-status" "$build/seed-register" "$build/seed-hveax"
run fuzz_replay "$root/fuzz/seeds/replay-file" "$root/fuzz/seeds/replay-header-tape" "$root/fuzz/seeds/replay-tape"
