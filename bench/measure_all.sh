#!/usr/bin/env bash
# Every figure of the speed notes in one run, each beside its peer, repeated
# ROUNDS times (3) with the programs taking turns, so that the machine's
# drift falls on all of them alike. BEFORE names a Release build of an
# earlier version (its tarnwick and bench/), measured the same way.
#
#   BEFORE=/path/to/old/build bench/measure_all.sh > figures.txt
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
after=${BUILD:-$top/build/bench}
before=${BEFORE:-}
rounds=${ROUNDS:-3}
load() { echo "# load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"; }

load
for round in $(seq "$rounds"); do
  echo "## round $round: the receive path beside libvterm"
  "$after/bench/pipeline_bench" --benchmark_min_time=1 2>/dev/null | sed 's/^/after  /' | grep manual
  [ -n "$before" ] && "$before/bench/pipeline_bench" --benchmark_min_time=1 2>/dev/null | sed 's/^/before /' | grep manual
done
load
echo "## single graphics commands at 960x384"
"$after/bench/gfx_command_bench" 2>/dev/null | sed 's/^/after  /' | grep manual
[ -n "$before" ] && "$before/bench/gfx_command_bench" 2>/dev/null | sed 's/^/before /' | grep manual
load
for round in $(seq "$rounds"); do
  echo "## round $round: CPU at 92,160 B/s"
  for workload in text80 short; do
    BUILD=$after "$top/bench/measure.sh" cpu tarnwick "$workload" 2>/dev/null | sed 's/^/after  /'
    [ -n "$before" ] && BUILD=$after TARNWICK=$before/tarnwick "$top/bench/measure.sh" cpu tarnwick "$workload" 2>/dev/null | sed 's/^/before /'
    BUILD=$after "$top/bench/measure.sh" cpu xterm "$workload" 2>/dev/null | sed 's/^/peer   /'
  done
  echo "## round $round: a byte to the screen"
  BUILD=$after "$top/bench/measure.sh" latency tarnwick 30 2>/dev/null | tail -1 | sed 's/^/after  /'
  [ -n "$before" ] && BUILD=$after TARNWICK=$before/tarnwick "$top/bench/measure.sh" latency tarnwick 30 2>/dev/null | tail -1 | sed 's/^/before /'
  BUILD=$after "$top/bench/measure.sh" latency xterm 30 2>/dev/null | tail -1 | sed 's/^/peer   /'
  echo "## round $round: idle"
  BUILD=$after "$top/bench/measure.sh" idle tarnwick 2>/dev/null | sed 's/^/after  /'
  [ -n "$before" ] && BUILD=$after TARNWICK=$before/tarnwick "$top/bench/measure.sh" idle tarnwick 2>/dev/null | sed 's/^/before /'
  BUILD=$after "$top/bench/measure.sh" idle tarnwick-tcp 2>/dev/null | sed 's/^/after  /'
  [ -n "$before" ] && BUILD=$after TARNWICK=$before/tarnwick "$top/bench/measure.sh" idle tarnwick-tcp 2>/dev/null | sed 's/^/before /'
  SETTLE=65 BUILD=$after "$top/bench/measure.sh" idle tarnwick-tcp 2>/dev/null | sed 's/^/after, a minute on  /'
  [ -n "$before" ] && SETTLE=65 BUILD=$after TARNWICK=$before/tarnwick "$top/bench/measure.sh" idle tarnwick-tcp 2>/dev/null | sed 's/^/before, a minute on /'
  BUILD=$after "$top/bench/measure.sh" idle idle-timers 2>/dev/null | sed 's/^/peer   /'
  BUILD=$after "$top/bench/measure.sh" idle idle-labels 2>/dev/null | sed 's/^/peer   /'
  BUILD=$after "$top/bench/measure.sh" idle idle-boxes 2>/dev/null | sed 's/^/peer   /'
  BUILD=$after "$top/bench/measure.sh" idle xterm 2>/dev/null | sed 's/^/peer   /'
  load
done
