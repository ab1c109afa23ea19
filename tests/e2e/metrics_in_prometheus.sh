#!/usr/bin/env bash
# Keldrun's metrics file through the real monitoring stack (Debian's
# prometheus and prometheus-node-exporter), all on loopback and free ports:
# the real keldrun, under libfaketime, collects the worked example with a
# Metrics section and writes the fixture's file byte for byte; promtool
# accepts it and a file of hostile names; node_exporter's textfile collector
# serves both; a real Prometheus scraping that node_exporter answers the
# worked example's In-Use through its query API.
set -euo pipefail
keldrun=${1:?usage: metrics_in_prometheus.sh path/to/keldrun}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

for tool in promtool prometheus prometheus-node-exporter python3; do
  command -v "$tool" >/dev/null ||
    fail "$tool not installed (Debian packages prometheus, prometheus-node-exporter, python3)"
done

make_work
exporter_pid='' prometheus_pid=''
kill_on_exit+=(exporter_pid prometheus_pid)

# free_port: a TCP port on 127.0.0.1 nobody listens on right now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# http_get URL: the body, or failure when nothing answers (yet).
http_get() {
  python3 - "$1" <<'PY'
import sys, urllib.request
try:
    sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode("utf-8"))
except OSError:
    sys.exit(1)
PY
}

# served_has URL TEXT: the body at URL contains the line TEXT.
served_has() { http_get "$1" >"$work/body" 2>/dev/null && grep -qxF -- "$2" "$work/body"; }

# collect NAME: runs keldrun in $work/NAME (Tavimo.ini and report.txt there)
# until it has collected the report and written its metrics file
# $work/NAME/textfile/keldrun.prom.
collect() {
  local dir=$work/$1
  mkdir -p "$dir/textfile"
  printf ':Metrics\n%s\n:End Metrics\n' "$dir/textfile/keldrun.prom" >>"$dir/Tavimo.ini"
  cp "$keldrun" "$dir/keldrun"
  start_faked "$dir/keldrun" "2008-04-30 11:13:59" "$dir/stderr.log"
  wait_for "$1: report collected" 30 test ! -e "$dir/report.txt"
  wait_for "$1: metrics file with the report" 30 \
    grep -q '^keldrun_reports_collected_total 1$' "$dir/textfile/keldrun.prom"
  kill -TERM "$pid"
  wait "$pid" || fail "$1: keldrun ended with status $? on SIGTERM"
  pid=''
  [ ! -e "$dir/textfile/keldrun.prom.tmp" ] || fail "$1: temporary file left behind"
}

# --- The worked example ------------------------------------------------------
mkdir "$work/worked"
write_worked_example "$work/worked" 0.1 0
collect worked
prom=$work/worked/textfile/keldrun.prom
version=$("$keldrun" --version | awk '{print $2}')
start=$(awk '$1 == "keldrun_start_time_seconds" {print $2}' "$prom")
collected=$(awk '$1 == "keldrun_last_collected_timestamp_seconds" {print $2}' "$prom")
# Started at 11:13:59 UTC, collected once the minute turned.
[ "$start" -ge 1209554039 ] && [ "$start" -le 1209554045 ] || fail "start time $start"
[ "$collected" -ge 1209554040 ] && [ "$collected" -le 1209554050 ] || fail "collected at $collected"
expect_bytes "$prom" worked_example_metrics "$prom" "$version" "$start" "$collected"
promtool check metrics <"$prom" || fail "promtool check metrics refused the worked example's file"
echo "ok: worked example: the fixture's metrics file, accepted by promtool"

# --- Hostile names -----------------------------------------------------------
# Quotes, backslashes, braces, commas, a blank, '#', UTF-8, a Latin-1 byte, a
# name twice; the report has headings for some of them.
mkdir "$work/hostile"
features=('fe"at' 'back\slash' '{x="y"},z' $'M\xDCNCHEN' $'M\xC3\x9CNCHEN' '#HELP' 'fe"at' 'end')
locations=('m"u' 'h\am' ' blank' $'m\xFC')
{
  printf ':Log\n%s\n:End Log\n:Stat\n%s\n:End Stat\n:Feature\n' \
    "$work/hostile/report.txt" "$work/hostile/statistics.csv"
  printf '%s\n' "${features[@]}"
  printf ':End Feature\n:Location\n'
  printf '%s\n' "${locations[@]}"
  printf ':End Location\n:Time2Check\n0.1\n:End Time2Check\n:Wait\n0\n:End Wait\n'
} >"$work/hostile/Tavimo.ini"
{
  head -n 1 "$worked_example_dir/report.txt"  # the timestamp line
  printf '\n'
  for name in "${features[@]}"; do
    printf 'Users of %s:  (Total of 4 licenses issued;  Total of 1 licenses in use)\n\n' "$name"
    printf '    u1 m"u01 m"u01 (v1.0) (srv1/7070 101), start Wed 4/30 9:02\n\n'
  done
} >"$work/hostile/report.txt"
collect hostile
hostile=$work/hostile/textfile/keldrun.prom
promtool check metrics <"$hostile" || fail "promtool check metrics refused the hostile names"
grep -qF 'keldrun_licenses_in_use{feature="back\\slash"} 1' "$hostile" ||
  fail "no In-Use for back\\slash: $(grep licenses_in_use "$hostile")"
echo "ok: hostile names: accepted by promtool"

# --- node_exporter's textfile collector ---------------------------------------
exporter_port=$(free_port)
prometheus-node-exporter --web.listen-address="127.0.0.1:$exporter_port" \
  --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$work/worked/textfile" >"$work/exporter.log" 2>&1 &
exporter_pid=$!
exporter=http://127.0.0.1:$exporter_port/metrics
wait_for "node_exporter serving the worked example" 30 \
  served_has "$exporter" 'keldrun_licenses_in_use{feature="featA"} 2'
served_has "$exporter" 'node_textfile_scrape_error 0' || fail "node_exporter: scrape error"
echo "ok: node_exporter serves the worked example's metrics"

# --- Prometheus scraping node_exporter ----------------------------------------
prometheus_port=$(free_port)
cat >"$work/prometheus.yml" <<YML
global:
  scrape_interval: 1s
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['127.0.0.1:$exporter_port']
YML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
  --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
prometheus_pid=$!
query="http://127.0.0.1:$prometheus_port/api/v1/query?query=keldrun_licenses_in_use%7Bfeature%3D%22featA%22%7D"
# in_use_answer: Prometheus answers the query with exactly one series, value 2.
in_use_answer() {
  http_get "$query" >"$work/answer" 2>/dev/null || return 1
  python3 - "$work/answer" <<'PY'
import json, sys
answer = json.load(open(sys.argv[1]))
result = answer["data"]["result"]
sys.exit(0 if answer["status"] == "success" and len(result) == 1 and result[0]["value"][1] == "2" else 1)
PY
}
wait_for "Prometheus answering featA's In-Use" 90 in_use_answer ||
  fail "Prometheus: $(cat "$work/answer" 2>/dev/null) $(tail -5 "$work/prometheus.log")"
echo "ok: Prometheus answers featA's In-Use 2 through its query API"

# The hostile file replaces the worked example's; node_exporter serves it.
mv "$hostile" "$work/worked/textfile/keldrun.prom"
wait_for "node_exporter serving the hostile names" 30 \
  served_has "$exporter" 'keldrun_licenses_in_use{feature="back\\slash"} 1'
served_has "$exporter" 'node_textfile_scrape_error 0' || fail "node_exporter: scrape error on hostile names"
# The Latin-1 name comes out as UTF-8, as its UTF-8 twin (left out) would.
muenchen=$'M\xC3\x9CNCHEN'
grep -qF "keldrun_feature_users{feature=\"$muenchen\",location=\"h\\\\am\"} 0" "$work/body" ||
  fail "node_exporter: no users of $muenchen at h\\am: $(grep feature_users "$work/body")"
echo "ok: node_exporter serves the hostile names"
