#!/usr/bin/env bash
# textfilter-server under load, beside the command on the same files and
# beside a yardstick, a bare libmicrohttpd server that echoes the body
# (bench/echo_server.c, built here): 4 KiB bodies by wrk at 1, 4 and 15
# clients, with keep-alive and without, the server's requests/s as a share of
# the yardstick's; the same with latency percentiles (English UTF-8
# unlabelled, Shift-JIS with encoding=shift_jis); a large body by curl at the
# same counts, MB/s beside the command's; a small request's latency while
# clients trickle headers or read slowly (bench/server_probes.py); the
# server's peak memory under 64 clients and on a 1 GiB body. Prints Markdown
# tables.
#   bench/server_bench.sh BUILD [LARGE_MIB]   (the large body of the MB/s rows, default 256;
#   15 of them are spooled at once)
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
large_mib=${2:-256}
here=$(cd "$(dirname "$0")/.." && pwd)
work="$build/server-bench"
mkdir -p "$work"
seconds=${TF_BENCH_SECONDS:-5}

# A file of about SIZE bytes from whole lines of MASTER, repeated.
fill() {
  local master=$1 size=$2 out=$3
  : > "$out.tmp"
  while [ "$(stat -c %s "$out.tmp")" -lt "$size" ]; do cat "$master" >> "$out.tmp"; done
  head -c "$size" "$out.tmp" | sed '$d' > "$out"
  rm -f "$out.tmp"
}
fill "$here/samples/masters/english.txt" 4096 "$work/english-4k.txt"
iconv -f UTF-8 -t SHIFT_JIS "$here/samples/masters/japanese.txt" > "$work/japanese.sjis"
fill "$work/japanese.sjis" 4096 "$work/sjis-4k.txt"
# MIB MiB of MASTER's lines (English UTF-8 unless given) into FILE.
make_large() {
  /usr/bin/python3 - "$1" "$2" "${3:-$here/samples/masters/english.txt}" <<'PY'
import sys
block = open(sys.argv[3], "rb").read() * 64
with open(sys.argv[1], "wb") as f:
    for _ in range((int(sys.argv[2]) << 20) // len(block)):
        f.write(block)
PY
}
make_large "$work/large.txt" "$large_mib"
make_large "$work/large.sjis" "$large_mib" "$work/japanese.sjis"

server_pid=
start_server() {
  "$build/textfilter-server" --listen 127.0.0.1:0 --max-body 2G "$@" \
    2> "$work/server.log" > /dev/null &
  server_pid=$!
  for _ in $(seq 100); do grep -q "listening on" "$work/server.log" 2>/dev/null && break; sleep 0.05; done
  port=$(grep -o '127.0.0.1:[0-9]*' "$work/server.log" | head -1 | cut -d: -f2)
}
stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
}
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$server_pid/status"; }

cat > "$work/put.lua" <<'LUA'
wrk.method = "PUT"
local f = io.open(os.getenv("BODY"), "rb")
wrk.body = f:read("*a")
f:close()
LUA

# requests/s and the 50/90/99th percentiles of one wrk run.
wrk_row() {
  local label=$1 clients=$2 body=$3 query=$4
  local out
  out=$(BODY="$body" wrk -t "$clients" -c "$clients" -d "${seconds}s" --latency \
    -s "$work/put.lua" "http://127.0.0.1:$port/text$query")
  local rps p50 p90 p99 errors
  rps=$(awk '/Requests\/sec/ {printf "%.0f", $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p90=$(awk '$1=="90%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  errors=$(grep -c "Non-2xx" <<<"$out" || true)
  printf "| %s | %d | %s | %s | %s | %s |%s\n" "$label" "$clients" "$rps" "$p50" "$p90" "$p99" \
    "$([ "$errors" -gt 0 ] && echo " non-2xx answers" || true)"
}

# The command on the same 4 KiB file: one process per file, CLIENTS at a time.
command_rate() {
  local clients=$1 body=$2 options=$3
  local n=$((400 * clients)) start end
  start=$(date +%s.%N)
  seq "$n" | xargs -P "$clients" -n 50 sh -c \
    'for _ in "$@"; do "$0" '"$options"' "'"$body"'" > /dev/null; done' "$build/textfilter"
  end=$(date +%s.%N)
  awk -v n="$n" -v s="$start" -v e="$end" 'BEGIN {printf "%.0f", n / (e - s)}'
}

# MB/s of CLIENTS uploads (or command runs) of FILE at once.
large_rate() {
  local clients=$1 what=$2 file=$3 query=${4:-} options=${5:-} start end pids=()
  start=$(date +%s.%N)
  for _ in $(seq "$clients"); do
    if [ "$what" = server ]; then
      curl -sS --fail -T "$file" "http://127.0.0.1:$port/text$query" -o /dev/null &
    else
      "$build/textfilter" $options "$file" > /dev/null &
    fi
    pids+=($!)
  done
  wait "${pids[@]}"
  end=$(date +%s.%N)
  awk -v b="$(stat -c %s "$file")" -v c="$clients" -v s="$start" -v e="$end" \
    'BEGIN {printf "%.0f", b * c / (e - s) / 1e6}'
}

cc -O2 -o "$work/echo_server" "$here/bench/echo_server.c" $(pkg-config --cflags --libs libmicrohttpd) -lpthread
echo_pid=
start_echo() {
  rm -f "$work/echo.port"
  "$work/echo_server" "$work/echo.port" &
  echo_pid=$!
  for _ in $(seq 100); do [ -s "$work/echo.port" ] && break; sleep 0.05; done
  echo_port=$(cat "$work/echo.port")
}
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; [ -n "$echo_pid" ] && kill "$echo_pid" 2>/dev/null || true' EXIT

# requests/s of one wrk run against PORT; "close" sends Connection: close.
wrk_rate() {
  local port=$1 clients=$2 keep=$3 close=()
  [ "$keep" = close ] && close=(-H "Connection: close")
  BODY="$work/english-4k.txt" wrk -t "$clients" -c "$clients" -d "${seconds}s" -s "$work/put.lua" \
    "${close[@]}" "http://127.0.0.1:$port/text" |
    awk '/Requests\/sec/ {printf "%.0f", $2}'
}

start_server
start_echo
echo "## 4 KiB English bodies beside the yardstick (wrk, ${seconds} s a row, the two in turn)"
echo
echo "| connections | clients | server requests/s | yardstick requests/s | server / yardstick |"
echo "|---|---:|---:|---:|---:|"
for keep in keep-alive close; do
  for c in 1 4 15; do
    s=$(wrk_rate "$port" "$c" "$keep")
    e=$(wrk_rate "$echo_port" "$c" "$keep")
    echo "| $keep | $c | $s | $e | $(awk -v s="$s" -v e="$e" 'BEGIN {printf "%.2f", s / e}') |"
  done
done
kill "$echo_pid"; wait "$echo_pid" || true; echo_pid=
echo
echo "## 4 KiB bodies (wrk, ${seconds} s a row; the server's log to a file)"
echo
echo "| body | clients | requests/s | p50 | p90 | p99 |"
echo "|---|---:|---:|---:|---:|---:|"
for c in 1 4 15; do wrk_row "English UTF-8, unlabelled" "$c" "$work/english-4k.txt" ""; done
for c in 1 4 15; do wrk_row "Shift-JIS, encoding=shift_jis" "$c" "$work/sjis-4k.txt" "?encoding=shift_jis"; done
wrk_row "English UTF-8, unlabelled" 64 "$work/english-4k.txt" "" > "$work/64.row"
echo
echo "64 clients: $(cut -d'|' -f4 "$work/64.row" | tr -d ' ') requests/s; the server's peak resident memory: $(peak_kib) KiB"
echo
echo "## The command on the same 4 KiB files (a process per file)"
echo
echo "| body | at a time | files/s |"
echo "|---|---:|---:|"
for c in 1 4 15; do echo "| English UTF-8 | $c | $(command_rate "$c" "$work/english-4k.txt" "") |"; done
for c in 1 4 15; do echo "| Shift-JIS, -e shift_jis | $c | $(command_rate "$c" "$work/sjis-4k.txt" "-e shift_jis") |"; done
stop_server

start_server
echo
echo "## A large body ($large_mib MiB), MB/s of input"
echo
echo "| body | clients | server (curl -T, spooling included) | command (file to /dev/null) | server / command |"
echo "|---|---:|---:|---:|---:|"
large_row() {
  local label=$1 c=$2 file=$3 query=$4 options=$5 s m
  s=$(large_rate "$c" server "$file" "$query")
  m=$(large_rate "$c" command "$file" "" "$options")
  echo "| $label | $c | $s | $m | $(awk -v s="$s" -v m="$m" 'BEGIN {printf "%.2f", s / m}') |"
}
large_row "English UTF-8, encoding=utf-8" 1 "$work/large.txt" "?encoding=utf-8" "-e utf-8"
for c in 1 4 15; do large_row "English UTF-8" "$c" "$work/large.txt" "" ""; done
for c in 1 4 15; do
  large_row "Shift-JIS, encoding=shift_jis" "$c" "$work/large.sjis" "?encoding=shift_jis" "-e shift_jis"
done
stop_server

echo
echo "## A small request while other clients try to hold the server"
echo
/usr/bin/python3 "$here/bench/server_probes.py" "$build/textfilter-server" 500

start_server
make_large "$work/gib.txt" 1024
start=$(date +%s.%N)
curl -sS --fail -T "$work/gib.txt" "http://127.0.0.1:$port/text" -o /dev/null
end=$(date +%s.%N)
echo
echo "A 1 GiB body alone: $(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.0f", 1073741824 / (e - s) / 1e6}') MB/s, and the server's peak resident memory $(peak_kib) KiB"
stop_server
rm -f "$work/gib.txt"
