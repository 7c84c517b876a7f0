#!/usr/bin/env bash
# A throwaway PostgreSQL server for the operator server's PostgreSQL tests, as ./setup.sh test
# starts one: a fresh cluster in a temporary folder, listening on a free loopback port only, as
# the postgres user when run as root (PostgreSQL refuses to run as root).
#   eval "$(tools/test_postgres.sh start)"    starts it; prints the variables to export:
#                                             BELTDROP_TEST_PG_URL (what the tests read) and
#                                             BELTDROP_TEST_PG_DIR (its folder)
#   (cd build && ctest -R Postgres)           the tests that use it, or any other test run
#   tools/test_postgres.sh stop [DIR]         stops it and removes its folder (DIR defaults to
#                                             $BELTDROP_TEST_PG_DIR)
# Needs Debian's postgresql package (./setup.sh installs it).
set -euo pipefail

as=()
if [ "$(id -u)" -eq 0 ]; then as=(runuser -u postgres --); fi

bindir() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  if [ -z "$dir" ]; then
    echo "test_postgres.sh: PostgreSQL's programs are not installed (Debian: apt-get install postgresql)" >&2
    exit 1
  fi
  printf '%s\n' "$dir"
}

start() {
  local bin dir port
  bin=$(bindir)
  dir=$(mktemp -d)
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
  "${as[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 >/dev/null
  for port in $(shuf -i 20000-60000 -n 20); do
    if "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/log" -w -t 30 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c max_connections=200 -c fsync=on" start >/dev/null; then
      printf 'export BELTDROP_TEST_PG_URL=%q\n' "postgresql://postgres@127.0.0.1:$port/postgres"
      printf 'export BELTDROP_TEST_PG_DIR=%q\n' "$dir"
      echo "test_postgres.sh: PostgreSQL on 127.0.0.1:$port; stop it with: tools/test_postgres.sh stop $dir" >&2
      return 0
    fi
  done
  echo "test_postgres.sh: could not start a PostgreSQL server (see $dir/log)" >&2
  exit 1
}

stop() {
  local dir=${1:-${BELTDROP_TEST_PG_DIR:-}}
  if [ -z "$dir" ] || [ ! -d "$dir/data" ]; then
    echo "test_postgres.sh: no server folder to stop (give the folder that start printed)" >&2
    exit 1
  fi
  "${as[@]}" "$(bindir)/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop "${2:-}" ;;
  *)
    echo "usage: tools/test_postgres.sh start | stop [DIR]" >&2
    exit 2
    ;;
esac
