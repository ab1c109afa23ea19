#!/usr/bin/env bash
# Writes a made-up statistics file to stdout, as the collector would have
# written it over DAYS days with a report every STEP minutes, starting on
# Monday 2026-01-05. Deterministic. What it contains, so that a report of it
# shows every case:
#  - runs of the collector with changing columns: the first has featA and featB
#    at muc and ham, later runs add featC and the location ber, and the last
#    run drops ham;
#  - working hours with featA often at its limit of 10, featB never needing
#    more than 5 of its 8 seats, quiet nights and weekends;
#  - a restart after a pause of a few hours at each change of run;
#  - reports without a heading for featB (name cell "0") on the second day
#    from 14:00 to 15:00.
# Usage: generate_statistics.sh DAYS STEP > statistics.csv
set -euo pipefail
days=${1:?usage: generate_statistics.sh DAYS STEP}
step=${2:?usage: generate_statistics.sh DAYS STEP}
awk -v days="$days" -v step="$step" "$(cat "$(dirname "$0")/civil.awk")"'
function header(run,    line, f, l) {
  line = "Date;Time"
  for (f = 1; f <= nf[run]; f++) {
    line = line ";" feature[run, f] ";Total;In-Use"
    for (l = 1; l <= nl[run]; l++) line = line ";" location[run, l]
  }
  printf "%s;0\r\n", line
}
BEGIN {
  srand(20260105)
  nf[1] = 2; feature[1, 1] = "featA"; feature[1, 2] = "featB"
  nl[1] = 2; location[1, 1] = "muc"; location[1, 2] = "ham"
  nf[2] = 3; feature[2, 1] = "featA"; feature[2, 2] = "featB"; feature[2, 3] = "featC"
  nl[2] = 3; location[2, 1] = "muc"; location[2, 2] = "ham"; location[2, 3] = "ber"
  nf[3] = 3; feature[3, 1] = "featA"; feature[3, 2] = "featB"; feature[3, 3] = "featC"
  nl[3] = 2; location[3, 1] = "muc"; location[3, 2] = "ber"
  total["featA"] = 10; total["featB"] = 8; total["featC"] = 3
  # Share of the seats the busiest hour asks for.
  demand["featA"] = 1; demand["featB"] = 0.5; demand["featC"] = 1
  share["muc"] = 0.5; share["ham"] = 0.3; share["ber"] = 0.2
  first = 20458  # 2026-01-05, a Monday
  # Runs change at one third and two thirds of the time, after a pause.
  change[2] = int(days / 3) * 1440 + 11 * 60
  change[3] = int(2 * days / 3) * 1440 + 9 * 60
  pause = 4 * 60
  run = 0
  for (t = 0; t < days * 1440; t += step) {
    want = t >= change[3] ? 3 : t >= change[2] ? 2 : 1
    if (want != run) {
      if (run > 0 && t < change[want] + pause) continue
      run = want
      header(run)
    }
    day = int(t / 1440); minute = t % 1440; hour = minute / 60
    # Usage drifts every half hour instead of jumping with every report.
    if (t % 30 < step) for (name in total) jitter[name] = 0.75 + 0.5 * rand()
    weekday = day % 7  # 0 = Monday
    load = 0.05
    if (weekday < 5 && hour >= 7 && hour < 19) load = 0.55 + 0.5 * sin((hour - 7) / 12 * 3.14159)
    else if (weekday < 5 && hour >= 6 && hour < 21) load = 0.15
    civil(first + day)
    line = sprintf("%d/%d/%d;%d:%02d", cm, cd, cy, int(hour), minute % 60)
    for (f = 1; f <= nf[run]; f++) {
      name = feature[run, f]
      if (name == "featB" && day == 1 && hour >= 14 && hour < 15) {
        line = line ";0;0;0"
        for (l = 1; l <= nl[run]; l++) line = line ";0"
        continue
      }
      n = int(total[name] * demand[name] * load * jitter[name] + 0.5)
      if (n > total[name]) n = total[name]
      rest = n
      line = line ";" name ";" total[name] ";" n
      for (l = 1; l <= nl[run]; l++) {
        u = l == nl[run] ? int(rest * 0.9) : int(n * share[location[run, l]] + rand())
        if (u > rest) u = rest
        rest -= u
        line = line ";" u
      }
    }
    printf "%s;0\r\n", line
  }
}'
