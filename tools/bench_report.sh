#!/usr/bin/env bash
# Runs every benchmark and prints one table of measured figures beside their limits.
# Usage: tools/bench_report.sh [BUILD_DIR]   (default build-bench; configured and built here)
# Needs SDL's offscreen video driver (Mesa llvmpipe) for the window figures and valgrind for the
# instruction count.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
# The benchmarks preset of CMakePresets.json, in BUILD_DIR when one is given.
(cd "$root" && cmake --preset benchmarks -B "$build") >/dev/null
cmake --build "$build" -j "${BELTDROP_JOBS:-$(nproc)}" >/dev/null || { echo "build failed" >&2; exit 1; }
b="$build/bench"
export SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=2 SDL_AUDIODRIVER=dummy

# counter NAME OUTPUT: the value of "NAME=value" in Google Benchmark's console output
counter() { grep -o "$1=[^ ]*" <<<"$2" | head -n1 | cut -d= -f2; }
# timeOf BENCH OUTPUT: "<time> <unit>" of a benchmark line (real time column)
timeOf() { awk -v n="$1" '$1 == n || $1 ~ "^"n"/" {print $2 " " $3; exit}' <<<"$2"; }
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }

cores=$(nproc)
echo "Machine: $cores cores ($(uname -m)), $(date -u +%Y-%m-%d)"
echo
echo "| figure | measured | limit | verdict |"
echo "|---|---|---|---|"

parse=$("$b/bench_level_parse" --benchmark_min_time=1 2>/dev/null)
mbs=$(counter bytes_per_second "$(grep '^BM_LevelText5MB ' <<<"$parse")")
row "level text parse, 5 MB generated text" "${mbs%/s}/s" "≥ 100 MB/s" "$(awk -v v="${mbs%M}" 'BEGIN{print (v>=100)?"met":"missed"}')"

tw=$("$b/bench_tween_routine" --benchmark_min_time=1 2>/dev/null)
row "1,000 running tweens, one frame" "$(timeOf BM_TweensRunning "$tw"), $(counter allocs_per_frame "$(grep BM_TweensRunning <<<"$tw")") allocs" "0 allocs" "$( [ "$(counter allocs_per_frame "$(grep BM_TweensRunning <<<"$tw")")" = 0 ] && echo met || echo missed)"
row "1,000 waiting routines, one frame" "$(timeOf BM_RoutinesWaiting "$tw"), $(counter allocs_per_frame "$(grep BM_RoutinesWaiting <<<"$tw")") allocs" "0 allocs" "$( [ "$(counter allocs_per_frame "$(grep BM_RoutinesWaiting <<<"$tw")")" = 0 ] && echo met || echo missed)"

lay=$("$b/bench_layout" --benchmark_min_time=1 2>/dev/null)
lt=$(timeOf BM_LayoutLargestLevel "$lay")
row "layout of the 40-bar level from pools" "$lt, pool growth $(counter pool_growth "$(grep BM_LayoutLargestLevel <<<"$lay")")" "≤ 500 us, growth 0" "$(awk -v v="${lt% *}" 'BEGIN{print (v<=500)?"met":"missed"}')"
row "builder frame step, 40 bars × 17 blocks sliding" "$(timeOf BM_BuilderFrameStep "$lay"), $(counter allocs_per_frame "$(grep BM_BuilderFrameStep <<<"$lay")") allocs" "0 allocs" "-"

ph=$("$b/bench_physics" --benchmark_min_time=1 2>/dev/null)
row "physics step, 680 blocks dragged, one ball" "$(grep -m1 -i drag <<<"$ph" | awk '{print $2 " " $3}'), $(counter allocs_per_step "$(grep -m1 -i drag <<<"$ph")") allocs" "0 allocs" "-"

sim=$("$b/bench_sim" 2>/dev/null)
fps=$(counter fps_wall "$(grep BM_SimAutoplayLastLevel <<<"$sim" | tail -n1)")
us=$(awk -v f="${fps%k}" -v k="${fps}" 'BEGIN{ if (k ~ /k$/) f=f*1000; printf "%.1f", 1e6/f }')
row "headless sim, 40-bar level, autopilot" "$us us/frame ($fps frames/s)" "report" "-"
apf=$(counter allocs_per_play_frame "$(grep BM_SimAutoplayLastLevel <<<"$sim" | tail -n1)")
row "heap allocations per frame of play, headless" "$apf" "0" "$(awk -v v="$apf" 'BEGIN{print (v==0)?"met":"missed"}')"
# The whole 32-level set for seeds 1, 2 and 3, counted after the first level is built.
for seed in 1 2 3; do
  whole=$(grep "BM_SimAutoplayWholeRun/$seed/" <<<"$sim")
  wa=$(counter allocs "$whole")
  row "heap allocations, whole 32-level run after the first build, headless, seed $seed" "$wa in $(counter frames "$whole") frames ($(counter frames_with_allocs "$whole") frames with any, at most $(counter max_allocs_one_frame "$whole") in one)" "0" "$( [ "$wa" = 0 ] && echo met || echo missed)"
done

if command -v valgrind >/dev/null; then
  d=$(mktemp -d); printf 31 > "$d/zelKRT_lastlvl"
  ir() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/beltdrop" sim --autoplay --frames "$1" \
           --seed 1 --data-dir "$d" --api-uri http://127.0.0.1:9/standalone/api/ 2>&1 >/dev/null |
         awk '/Collected/ {print $4}'; }
  i1=$(ir 300); i2=$(ir 900)
  rm -rf "$d"
  ipf=$(( (i2 - i1) / 600 ))
  row "instructions per headless frame (callgrind, 40-bar level)" "$ipf" "≤ 80,000" "$( [ "$ipf" -le 80000 ] && echo met || echo missed)"
fi

if [ -x "$b/bench_first_frame_ab" ] && [ -x "$b/bench_first_frame_minimal" ]; then
  # The minimal SDL2 + GL program and the window mode started alternately, 11 times each; the
  # medians of the time from spawning each to its first presented frame, and the game scene's.
  ab=$("$b/bench_first_frame_ab" "$b/bench_first_frame_minimal" "$build/beltdrop" 11 2>/dev/null)
  num() { grep -o "\"$1\":[0-9.-]*" <<<"$ab" | cut -d: -f2; }
  if [ -n "$ab" ]; then
    row "first presented frame from spawn (the launch frame), median of 11 alternate starts" \
        "$(num gameLaunchFrameMs) ms (minimal SDL2+GL: $(num minimalMs) ms, $(num ratio) ×)" "≤ 1.15 × minimal" \
        "$(awk -v r="$(num ratio)" 'BEGIN{print (r<=1.15)?"met":"missed"}')"
    row "first frame of the game scene from spawn" "$(num gameSceneFrameMs) ms" "-" "-"
  fi
fi

if [ -x "$b/bench_fill_floor" ] && [ -x "$b/bench_window_frames" ]; then
  # The fill floor on its own (a clear and one full-screen gradient quad a frame).
  floor=$("$b/bench_fill_floor" 600 2>/dev/null)
  fm=$(grep -o '"medianMs":[0-9.]*' <<<"$floor" | cut -d: -f2)
  fp=$(grep -o '"p95Ms":[0-9.]*' <<<"$floor" | cut -d: -f2)
  row "fill floor: clear + one full-screen gradient quad, 540×960" "$fm ms median, $fp ms p95" "-" "-"
  # Every screen's frames alternate with fill-floor frames in the same window, so each ratio
  # compares frames made under the same load; the runs give the ratios' spread (lowest–highest).
  runs=${BENCH_WINDOW_RUNS:-3}
  for size in "540 960" "1080 1920"; do
    out=$(for ((r = 0; r < runs; ++r)); do "$b/bench_window_frames" screens 300 $size 2>/dev/null; done)
    for c in $(grep -o '"case":"[A-Za-z0-9]*"' <<<"$out" | cut -d'"' -f4 | awk '!seen[$0]++'); do
      lines=$(grep "\"case\":\"$c\"" <<<"$out")
      field() { grep -o "\"$1\":[0-9.]*" <<<"$lines" | cut -d: -f2 | sort -g | paste -sd ' ' -; }
      spread() { awk '{ printf "%.2f", $(int((NF + 1) / 2)); if (NF > 1) printf " (%.2f–%.2f)", $1, $NF }' <<<"$1"; }
      rm_=$(field ratioMedian); rp=$(field ratioP95)
      row "window frame at ${size/ /×}: $c, $runs runs" \
          "median $(spread "$(field medianMs)") ms = $(spread "$rm_") × floor ($(spread "$(field floorMedianMs)") ms); p95 $(spread "$rp") × floor; allocations $(field allocations)" \
          "≤ 2 × floor" "$(awk -v a="$(awk '{print $NF}' <<<"$rm_")" -v b="$(awk '{print $NF}' <<<"$rp")" 'BEGIN{print (a<=2 && b<=2)?"met":"missed"}')"
    done
  done
  # The whole 32-level run in the window: allocations after the first level is built.
  r32=$("$b/bench_window_frames" run32 2>/dev/null | head -n1)
  row "heap allocations in window frames, 32-level autopilot run" \
      "$(grep -o '"allocations":[0-9]*' <<<"$r32" | cut -d: -f2) in $(grep -o '"framesAllocating":[0-9]*' <<<"$r32" | cut -d: -f2) of $(grep -o '"frames":[0-9]*' <<<"$r32" | cut -d: -f2) frames ($(grep -o '"inEngineFrame":[0-9]*' <<<"$r32" | cut -d: -f2) in the engine's frames, $(grep -o '"inDrawing":[0-9]*' <<<"$r32" | cut -d: -f2) in drawing)" "0" \
      "$( [ "$(grep -o '"allocations":[0-9]*' <<<"$r32" | cut -d: -f2)" = 0 ] && echo met || echo missed)"
  # Resident memory after five minutes of game time in the window (fixed 1/60 s frames).
  mem=$("$b/bench_window_frames" memory 18000 2>/dev/null)
  rss=$(grep -o '"rssKiB":[0-9]*' <<<"$mem" | cut -d: -f2)
  parts=$(grep -o '"rssOf":"[^"]*","kib":[0-9]*' <<<"$mem" | sed 's/"rssOf":"\([^"(]*\)[^"]*","kib":\([0-9]*\)/\1 \2 KiB/' | paste -sd ';' -)
  row "resident memory, window, after 5 min of play" "$(( rss / 1024 )) MiB: $parts" "report" "-"
fi

row "binary size (build/beltdrop, with debug info)" "$(du -k "$build/beltdrop" | cut -f1) KiB" "-" "-"
row "packaged data (data/)" "$(du -sk "$root/data" | cut -f1) KiB" "-" "-"
