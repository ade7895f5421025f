#!/usr/bin/env bash
# Forwarding benchmark: meter-forward catching up a backlog of 65,535 rows of 16 channels
# (1,048,560 readings) into an empty central table, beside psql's \copy of the same readings from
# a CSV file into the same table, in the same run, on a private PostgreSQL server.
#
# The server is a fresh cluster (initdb in a temporary folder, run as the postgres user when this
# runs as root) with PostgreSQL's default settings, listening on a socket in that folder and on
# 127.0.0.1 at a free port; meter-forward connects over TCP, psql over the socket. The data file
# is made with sqlite3 (readings with two decimals, units "V"); the CSV holds exactly the rows
# meter-forward sends (station, data_file, row_id, recorded_at, channel, value, unit). Each of
# ROUNDS rounds empties the table, checkpoints, times one tool, empties, checkpoints, times the
# other (the order alternates), and checks that the table then holds 1,048,560 readings.
#
#   bench/forward/run.sh            (BUILD_DIR default build-release, configured and built here;
#                                    ROUNDS default 3)
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh
build=${BUILD_DIR:-build-release}
rounds=${ROUNDS:-3}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVARNIK_SANITIZE=OFF >/dev/null
cmake --build "$build" -j2 --target meter-forward >/dev/null
bin=/usr/lib/postgresql/15/bin

work=$(mktemp -d)
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres "$work"
  as_pg=(runuser -u postgres --)
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cleanup() {
  "${as_pg[@]}" "$bin/pg_ctl" -D "$work/cluster" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
echo secret >"$work/password"
[ ${#as_pg[@]} -gt 0 ] && chown postgres "$work/password"
"${as_pg[@]}" "$bin/initdb" -D "$work/cluster" -U postgres --pwfile="$work/password" \
  --auth-local=trust --auth-host=scram-sha-256 >/dev/null
"${as_pg[@]}" "$bin/pg_ctl" -D "$work/cluster" -l "$work/log" -w \
  -o "-p $port -k $work -c listen_addresses=127.0.0.1" start >/dev/null
url="postgresql://postgres:secret@127.0.0.1:$port/postgres"
psql_run() { "$bin/psql" -X -q -At -v ON_ERROR_STOP=1 -h "$work" -p "$port" -U postgres -d postgres "$@"; }

data="$work/Data1.mdb"
{
  printf 'CREATE TABLE DataRecord ("date" TEXT, "time" TEXT'
  for c in $(seq 16); do printf ', "chan %d" REAL, "unit %d" VARCHAR(10)' "$c" "$c"; done
  printf ');\nWITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i < 65534)\n'
  printf "INSERT INTO DataRecord SELECT date('2026-12-01', '+' || (i / 86400) || ' days'), time(i %% 86400, 'unixepoch')"
  for c in $(seq 16); do printf ", round(abs(random() %% 100000) / 100.0 + %d, 2), 'V'" "$c"; done
  printf ' FROM n;\n'
} | sqlite3 "$data"
{
  for c in $(seq 16); do
    [ "$c" -gt 1 ] && printf ' UNION ALL '
    printf "SELECT 'psql', 'Data1.mdb', rowid, \"date\" || ' ' || \"time\", %d, \"chan %d\", \"unit %d\" FROM DataRecord" "$c" "$c" "$c"
  done
  printf ' ORDER BY 3, 5;\n'
} | sqlite3 -csv "$data" >"$work/readings.csv"
psql_run -c "CREATE TABLE readings (station text, data_file text, row_id bigint, recorded_at timestamp,
  channel smallint, value double precision, unit text, PRIMARY KEY (station, data_file, row_id, channel));
  CREATE INDEX readings_station_time ON readings (station, recorded_at);"

seconds() { date +%s.%N; }
fresh() { psql_run -c "TRUNCATE readings; CHECKPOINT;"; }
check() {
  local n
  n=$(psql_run -c "SELECT count(*) FROM readings")
  [ "$n" = 1048560 ] || { echo "the table holds $n readings, not 1048560" >&2; exit 1; }
}
run_forward() {
  fresh
  local t0 t1
  t0=$(seconds)
  "$build/meter-forward" "$data" --to "$url" --station bench >/dev/null
  t1=$(seconds)
  check
  awk "BEGIN { print $t1 - $t0 }"
}
run_copy() {
  fresh
  local t0 t1
  t0=$(seconds)
  psql_run -c "\\copy readings (station, data_file, row_id, recorded_at, channel, value, unit) from '$work/readings.csv' csv" >/dev/null
  t1=$(seconds)
  check
  awk "BEGIN { print $t1 - $t0 }"
}

forward_times=()
copy_times=()
for r in $(seq "$rounds"); do
  if [ $((r % 2)) -eq 1 ]; then
    forward_times+=("$(run_forward)"); copy_times+=("$(run_copy)")
  else
    copy_times+=("$(run_copy)"); forward_times+=("$(run_forward)")
  fi
  printf 'round %d: meter-forward %.2f s, psql \\copy %.2f s\n' "$r" "${forward_times[-1]}" "${copy_times[-1]}"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
f=$(median "${forward_times[@]}")
c=$(median "${copy_times[@]}")
printf 'median: meter-forward %.2f s, psql \\copy %.2f s, ratio %.2f (target: at most 1.5)\n' "$f" "$c" "$(awk "BEGIN { print $f / $c }")"
