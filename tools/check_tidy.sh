#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on the C++ files a change touches, with the compile
# commands of a configured build folder. Exits 1 and prints the findings when there are any.
#   tools/check_tidy.sh [BUILD_DIR]          the change's files (BUILD_DIR: build by default)
#   tools/check_tidy.sh [BUILD_DIR] --all    every file the build folder compiles (minutes)
# The change: on a branch, everything since it left main (their merge base); on main, or where
# there is no main, the last commit; in both cases with what is not committed yet.
# BELTDROP_TIDY_BASE=REV compares with REV instead. A changed header is checked through the .cpp of
# the same name; a file the build folder does not compile (the web variants, the fuzz targets
# when fuzzing is off) is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
build=build
all=0
for arg in "$@"; do
  case "$arg" in
    --all) all=1 ;;
    *) build=$arg ;;
  esac
done
db="$ROOT/$build/compile_commands.json"
if [ ! -f "$db" ]; then
  echo "clang-tidy: $build/compile_commands.json is missing: configure $build first (./setup.sh build)" >&2
  exit 1
fi

# Functions over the size limit today, "FILE FUNCTION": each is to be split into named steps and
# then taken off this list. No other function may grow past the limit.
KNOWN_LONG=(
  # Grown past it in files the check had not looked at since (found with --all).
  "platform/input/InputTape.cpp next"
  "server/DailyVerifier.cpp RunDailyVerifier"
  "tests/server/StoreCountsTest.cpp Expected"
)

compiled() {  # FILE: whether the build folder compiles it
  grep -qF "\"file\": \"$ROOT/$1\"" "$db"
}

files=()
if [ "$all" = 1 ]; then
  mapfile -t files < <(sed -n "s|^ *\"file\": \"$ROOT/\(.*\)\",\?$|\1|p" "$db" | sort -u)
else
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "clang-tidy: not a git checkout, so no change to look at (tools/check_tidy.sh --all checks every file)"
    exit 0
  fi
  base=${BELTDROP_TIDY_BASE:-}
  if [ -z "$base" ] && [ "$(git rev-parse --abbrev-ref HEAD)" != main ] && git rev-parse -q --verify main >/dev/null; then
    base=$(git merge-base HEAD main || true)
    [ "$base" = "$(git rev-parse HEAD)" ] && base=""
  fi
  if [ -z "$base" ]; then
    if ! base=$(git rev-parse -q --verify 'HEAD^'); then
      echo "clang-tidy: the last commit has no parent here (a shallow clone?), so no change to look at" \
        "(tools/check_tidy.sh --all checks every file)"
      exit 0
    fi
  fi
  mapfile -t changed < <({
    git diff --name-only --diff-filter=ACMR "$base" -- '*.cpp' '*.h'
    git ls-files --others --exclude-standard -- '*.cpp' '*.h'
  } | sort -u)
  for f in "${changed[@]}"; do
    [ "${f%.h}" != "$f" ] && f="${f%.h}.cpp"
    if [ -f "$f" ] && compiled "$f"; then files+=("$f"); fi
  done
  mapfile -t files < <(printf '%s\n' "${files[@]}" | sed '/^$/d' | sort -u)
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "clang-tidy: no changed C++ file that $build compiles"
  exit 0
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\n' "${files[@]}" |
  xargs -P "${BELTDROP_JOBS:-$(nproc)}" -n 1 clang-tidy -p "$ROOT/$build" --quiet >"$out" 2>/dev/null || true

# A finding is its warning line and the lines under it up to the next one; the known long
# functions' size findings are passed over.
known=$(printf '%s\n' "${KNOWN_LONG[@]}")
findings=$(awk -v root="$ROOT/" -v known="$known" '
  BEGIN { n = split(known, k, "\n"); for (i = 1; i <= n; ++i) skip[k[i]] = 1 }
  /^[^ ].*:[0-9]+:[0-9]+: (warning|error): / {
    keep = 1
    if ($0 ~ /\[readability-function-size\]$/) {
      file = $0; sub(/:.*/, "", file); sub("^" root, "", file)
      name = $0; sub(/^[^\047]*\047/, "", name); sub(/\047.*/, "", name)
      if ((file " " name) in skip) keep = 0
    }
  }
  keep { print }
' "$out")
if [ -n "$findings" ]; then
  printf '%s\n' "$findings" | awk '!seen[$0]++' >&2
  echo "clang-tidy: findings in the changed files above (.clang-tidy says which checks the code holds to)" >&2
  exit 1
fi
what="changed file(s)"
[ "$all" = 1 ] && what="file(s)"
echo "clang-tidy: ${#files[@]} $what pass .clang-tidy"
