# Sourced by the forwarding benchmarks: builds meter-forward (Release, in BUILD_DIR, default
# build-release) and starts a private PostgreSQL server for the run, stopped and removed on exit.
#
# Set before sourcing: max_connections (optional, the server's default when empty). Sets: build,
# work (the run's temporary folder), url (TCP, user postgres, password "secret"), psql_run (psql
# over the socket in $work), seconds and median. The whole run is in UTC.
export TZ=UTC
build=${BUILD_DIR:-build-release}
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
  -o "-p $port -k $work -c listen_addresses=127.0.0.1 ${max_connections:+-c max_connections=$max_connections}" \
  start >/dev/null
url="postgresql://postgres:secret@127.0.0.1:$port/postgres"
psql_run() { "$bin/psql" -X -q -At -v ON_ERROR_STOP=1 -h "$work" -p "$port" -U postgres -d postgres "$@"; }

# The central tables as meter-forward makes them.
psql_run -c "CREATE TABLE readings (station text, data_file text, row_id bigint, recorded_at timestamp,
  channel smallint, value double precision, unit text, recorded_utc timestamptz,
  PRIMARY KEY (station, data_file, row_id, channel));
  CREATE INDEX readings_station_time ON readings (station, recorded_at);
  CREATE TABLE events (station text, data_file text, event_id bigint, utc timestamptz, kind text,
  channel smallint, value double precision, text text, PRIMARY KEY (station, data_file, event_id));"

seconds() { date +%s.%N; }
fresh() { psql_run -c "TRUNCATE readings, events; CHECKPOINT;"; }
# psql's \copy of $work/readings.csv (the readings' columns, as meter-forward sends them) into the
# emptied table; then the caller's check, copied; prints the seconds of the \copy.
run_copy() {
  fresh
  local t0 t1
  t0=$(seconds)
  psql_run -c "\\copy readings (station, data_file, row_id, recorded_at, recorded_utc, channel, value, unit) from '$work/readings.csv' csv" >/dev/null
  t1=$(seconds)
  copied
  awk "BEGIN { print $t1 - $t0 }"
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# ROUNDS rounds of run_forward and run_copy (the caller's, each printing its seconds), the order
# alternating, into forward_times and copy_times; report_round R after each.
alternate_rounds() {
  forward_times=()
  copy_times=()
  for r in $(seq "$rounds"); do
    if [ $((r % 2)) -eq 1 ]; then
      forward_times+=("$(run_forward)"); copy_times+=("$(run_copy)")
    else
      copy_times+=("$(run_copy)"); forward_times+=("$(run_forward)")
    fi
    report_round "$r"
  done
}
