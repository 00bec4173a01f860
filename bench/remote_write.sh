#!/bin/sh
# The CPU of remote-writing a day of default records (86,400 at 1 s) with
# lorvdump --remote-write, against lorvdump --openmetrics of the same file
# to /dev/null, measured in turn in the same run; the bytes sent a sample.
# The endpoint is a small HTTP sink on a loopback port that answers 204
# (its own CPU is not counted: wait4 measures lorvdump alone).
#
# usage: bench/remote_write.sh BUILD [RECORDS] [RUNS]
set -e
build=$1
records=${2:-86400}
runs=${3:-3}
dir=$(mktemp -d)
sink=""
trap '[ -n "$sink" ] && kill "$sink" 2>/dev/null; rm -rf "$dir"' EXIT

echo "making $records records of this machine's default activities..."
"$build/lorv_day_file" "$dir/day.dat" "$records"
ls -l "$dir/day.dat" | awk '{printf "file: %d bytes\n", $5}'

cat > "$dir/sink.py" <<'PY'
import http.server, sys
class Sink(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_POST(self):
        self.rfile.read(int(self.headers["Content-Length"]))
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()
    def log_message(self, *a):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Sink)
print(server.server_port, flush=True)
server.serve_forever()
PY
python3 "$dir/sink.py" > "$dir/port" &
sink=$!
while [ ! -s "$dir/port" ]; do sleep 0.1; done
url="http://127.0.0.1:$(cat "$dir/port")/api/v1/write"

cpu() { sed -n 's/.*cpu_us=\([0-9]*\).*/\1/p' "$1"; }
rss() { sed -n 's/.*maxrss_kb=\([0-9]*\).*/\1/p' "$1"; }
printf '%-4s %14s %14s %8s %12s %12s\n' run openmetrics_ms remote_ms ratio om_rss_kb rw_rss_kb
i=1
while [ "$i" -le "$runs" ]; do
	"$build/lorv_rusage" "$build/lorvdump" --openmetrics "$dir/day.dat" > /dev/null 2> "$dir/om"
	"$build/lorv_rusage" "$build/lorvdump" --remote-write "$url" --summary "$dir/day.dat" 2> "$dir/rw"
	om=$(cpu "$dir/om")
	rw=$(cpu "$dir/rw")
	awk -v i="$i" -v om="$om" -v rw="$rw" -v a="$(rss "$dir/om")" -v b="$(rss "$dir/rw")" \
		'BEGIN { printf "%-4s %14.1f %14.1f %8.2f %12s %12s\n", i, om / 1000, rw / 1000, rw / om, a, b }'
	i=$((i + 1))
done
grep 'remote write:' "$dir/rw" | sed 's/^lorvdump: [^:]*: //'
