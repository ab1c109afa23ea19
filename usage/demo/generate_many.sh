#!/usr/bin/env bash
# Writes a made-up statistics file to stdout with FEATURES counted features
# at LOCATIONS locations, over DAYS days with a report every STEP minutes,
# starting on Monday 2026-01-05; one run of the collector. Deterministic.
# Feature k has 4 + k mod 17 seats; every third feature is busy enough to hit
# its limit on working days, every third one never needs half of its seats.
# Usage: generate_many.sh DAYS STEP FEATURES LOCATIONS > statistics.csv
set -euo pipefail
days=${1:?usage: generate_many.sh DAYS STEP FEATURES LOCATIONS}
step=${2:?usage: generate_many.sh DAYS STEP FEATURES LOCATIONS}
features=${3:?usage: generate_many.sh DAYS STEP FEATURES LOCATIONS}
locations=${4:?usage: generate_many.sh DAYS STEP FEATURES LOCATIONS}
awk -v days="$days" -v step="$step" -v nf="$features" -v nl="$locations" "$(cat "$(dirname "$0")/civil.awk")"'
BEGIN {
  srand(20260105)
  line = "Date;Time"
  for (f = 1; f <= nf; f++) {
    name[f] = sprintf("feature%02d", f)
    total[f] = 4 + f % 17
    demand[f] = f % 3 == 0 ? 1.2 : f % 3 == 1 ? 0.45 : 0.72
    line = line ";" name[f] ";Total;In-Use"
    for (l = 1; l <= nl; l++) line = line ";" sprintf("site%d", l)
  }
  printf "%s;0\r\n", line
  first = 20458
  for (t = 0; t < days * 1440; t += step) {
    day = int(t / 1440); minute = t % 1440; hour = minute / 60
    if (t % 30 < step) for (f = 1; f <= nf; f++) jitter[f] = 0.75 + 0.5 * rand()
    load = 0.05
    if (day % 7 < 5 && hour >= 7 && hour < 19) load = 0.55 + 0.5 * sin((hour - 7) / 12 * 3.14159)
    civil(first + day)
    line = sprintf("%d/%d/%d;%d:%02d", cm, cd, cy, int(hour), minute % 60)
    for (f = 1; f <= nf; f++) {
      n = int(total[f] * demand[f] * load * jitter[f] + 0.5)
      if (n > total[f]) n = total[f]
      line = line ";" name[f] ";" total[f] ";" n
      rest = n
      for (l = 1; l <= nl; l++) {
        u = l == nl ? rest : int(rest / 2 + rand())
        if (u > rest) u = rest
        rest -= u
        line = line ";" u
      }
    }
    printf "%s;0\r\n", line
  }
}'
