#!/bin/sh
# The shipper (lorvdump --remote-write --follow) against a node_exporter
# scrape, measured in the same run: the shipper's CPU a sample (its own
# getrusage, printed by --summary) and the bytes a sample on the wire,
# for a backlog (a day of records sent in full requests) and for steady
# following (records arriving while the shipper waits for them, a few to
# a request as with 10-s records and the default --max-delay of 30 s);
# node_exporter's CPU per scrape-sample over repeated scrapes, from
# /proc/PID/stat.  The endpoint is a small HTTP sink on a loopback port
# that answers 204 (its CPU is not counted).
#
# usage: bench/ship.sh BUILD [BACKLOG_RECORDS] [STEADY_RECORDS] [SCRAPES] [SPACING_MS]
set -e
build=$1
backlog=${2:-8640}
steady=${3:-60}
scrapes=${4:-200}
# Steady following: a record every SPACING_MS, --max-delay three times
# that (the default 30 s over 10-s records).
spacing=${5:-500}
dir=$(mktemp -d)
pids=""
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
day=$(date +kx%Y%m%d)
now=$(date +%s)

cat > "$dir/sink.py" <<'PY'
import http.server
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
pids="$pids $!"
while [ ! -s "$dir/port" ]; do sleep 0.1; done
url="http://127.0.0.1:$(cat "$dir/port")/api/v1/write"

# node_exporter, scraped as a server scrapes it.
neport=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
prometheus-node-exporter --web.listen-address="127.0.0.1:$neport" > "$dir/ne.log" 2>&1 &
ne=$!
pids="$pids $ne"
until curl -sf "http://127.0.0.1:$neport/metrics" > "$dir/scrape"; do sleep 0.1; done
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
t0=$(ticks "$ne")
i=0
while [ "$i" -lt "$scrapes" ]; do
	curl -sf "http://127.0.0.1:$neport/metrics" > "$dir/scrape"
	i=$((i + 1))
done
t1=$(ticks "$ne")
ne_samples=$(grep -vc '^#' "$dir/scrape")
ne_us=$(awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v n="$scrapes" -v s="$ne_samples" \
	'BEGIN { printf "%.3f", t / hz * 1e6 / (n * s) }')

figures() { sed -n 's/.*: \([0-9]*\) samples in \([0-9]*\) requests, \([0-9]*\) bytes (\([0-9.]*\) a sample), \([0-9]*\) us of CPU (\([0-9.]*\) a sample).*/\1 \2 \4 \6/p' "$1"; }

# A backlog: a day of records waiting.
mkdir "$dir/backlog"
"$build/lorv_append_records" "$dir/backlog/$day" "$((now - 86400))" "$backlog"
"$build/lorvdump" --remote-write "$url" --follow "$dir/backlog" --state "$dir/backlog.pos" --once --summary \
	2> "$dir/backlog.err"
set -- $(figures "$dir/backlog.err")
printf '%-18s %10s %9s %12s %16s %8s\n' case samples requests bytes/sample cpu_us/sample ratio
awk -v s="$1" -v r="$2" -v b="$3" -v c="$4" -v ne="$ne_us" \
	'BEGIN { printf "%-18s %10s %9s %12s %16s %8.3f\n", "ship backlog", s, r, b, c, c / ne }'

mkdir "$dir/steady"
"$build/lorv_append_records" "$dir/steady/$day" "$((now - 3000))" 1
"$build/lorvdump" --remote-write "$url" --follow "$dir/steady" --state "$dir/steady.pos" --max-delay "$((3 * spacing))" \
	--summary 2> "$dir/steady.err" &
ship=$!
pids="$pids $ship"
"$build/lorv_append_records" "$dir/steady/$day" "$((now - 2999))" "$steady" "$spacing"
sleep 1
kill -TERM "$ship"
wait "$ship" || true
set -- $(figures "$dir/steady.err")
awk -v s="$1" -v r="$2" -v b="$3" -v c="$4" -v ne="$ne_us" \
	'BEGIN { printf "%-18s %10s %9s %12s %16s %8.3f\n", "ship steady", s, r, b, c, c / ne }'
awk -v s="$ne_samples" -v n="$scrapes" -v c="$ne_us" \
	'BEGIN { printf "%-18s %10s %9s %12s %16s\n", "node_exporter", s " x " n, "-", "-", c }'
