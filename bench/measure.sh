#!/usr/bin/env bash
# Measures the program on a real X server (Xvfb) beside its peers, as the
# speed figures in the notes are taken; every run starts a fresh Xvfb.
#
#   bench/measure.sh cpu     tarnwick|xterm  text80|short   CPU at 92,160 B/s
#   bench/measure.sh idle    tarnwick|tarnwick-tcp|idle-timers|idle-labels|idle-boxes|xterm
#   bench/measure.sh latency tarnwick|xterm  [SAMPLES]
#
# CPU is the program's and the X server's (and, for xterm, its TCP relay's)
# utime + stime from /proc/PID/stat over SECONDS (20), as per cent of one
# core. Environment: DISPLAY_NUMBER (12), BUILD (build/bench, a Release build
# with the benchmarks on; TARNWICK, the program, defaults to $BUILD/tarnwick),
# SECONDS_MEASURED (20), SETTLE (3: seconds between connecting and measuring;
# 65 measures an idle link once its elapsed times read >1min), PORT (5601).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build/bench}
display=:${DISPLAY_NUMBER:-12}
seconds=${SECONDS_MEASURED:-20}
port=${PORT:-5601}
tarnwick=${TARNWICK:-$build/tarnwick}
settle=${SETTLE:-3}
export DISPLAY=$display

what=$1
who=$2
work=$(mktemp -d /tmp/tarnwick-measure.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.3
  rm -rf "$work"
}
trap cleanup EXIT

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
pids+=("$xvfb")
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# Starts the program, connected to the peer on 127.0.0.1 at once when
# "connected" is given; waits for its window. Sets $program and $window.
start_tarnwick() {
  mkdir -p "$work/home/.config/Brackwater"
  local target=()
  [ "${1:-}" = connected ] && target=("127.0.0.1:$port")
  HOME=$work/home "$tarnwick" "${target[@]}" >"$work/tarnwick.log" 2>&1 &
  program=$!
  pids+=("$program")
  window=$(xdotool search --sync --name 'TEST VERSION' | head -1)
  sleep 1
}
start_xterm() {
  xterm -geometry 80x24+0+0 -e "$build/bench/tcp_cat" "$port" &
  program=$!
  pids+=("$program")
  window=$(xdotool search --sync --class xterm | head -1)
  sleep 1
}
relay_pid() { pgrep -P "$program" tcp_cat || true; }

# Per cent of a core each listed process used over the measured seconds.
measure() {
  local names=("$@") before=() after=() i
  local list=()
  for i in "${!names[@]}"; do list[i]=${names[i]#*=}; before[i]=$(ticks "${list[i]}"); done
  sleep "$seconds"
  for i in "${!names[@]}"; do after[i]=$(ticks "${list[i]}"); done
  local total=0 line=""
  for i in "${!names[@]}"; do
    local used=$((after[i] - before[i]))
    total=$((total + used))
    line+=$(awk -v n="${names[i]%%=*}" -v u="$used" -v s="$seconds" -v hz="$hz" \
      'BEGIN { printf "%s %.2f%%  ", n, 100 * u / hz / s }')
  done
  line+=$(awk -v u="$total" -v s="$seconds" -v hz="$hz" 'BEGIN { printf "total %.2f%%", 100 * u / hz / s }')
  echo "$line"
}

case "$what" in
cpu | idle)
  workload=${3:-text80}
  if [ "$what" = cpu ] || [ "$who" = tarnwick-tcp ] || [ "$who" = xterm ]; then
    mode=$workload
    [ "$what" = idle ] && mode=idle
    "$build/bench/paced_peer" "$port" "$mode" 92160 $((seconds + settle + 30)) >"$work/peer.log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 50); do grep -q listening "$work/peer.log" 2>/dev/null && break; sleep 0.1; done
  fi
  case "$who" in
  tarnwick | tarnwick-tcp)
    if [ "$what" = cpu ] || [ "$who" = tarnwick-tcp ]; then start_tarnwick connected; else start_tarnwick; fi
    ;;
  xterm) start_xterm ;;
  idle-timers | idle-labels | idle-boxes)
    mode=()
    [ "$who" != idle-timers ] && mode=("${who#idle-}")
    "$build/bench/idle_timers" "${mode[@]}" &
    program=$!
    pids+=("$program")
    xdotool search --sync --name 'idle (timers|labels|boxes)' >/dev/null
    ;;
  esac
  if [ -f "$work/peer.log" ]; then
    for _ in $(seq 100); do grep -q connected "$work/peer.log" && break; sleep 0.1; done
    grep -q connected "$work/peer.log" || { echo "the peer was not reached" >&2; exit 1; }
  fi
  sleep "$settle" # settled: the connection made, the first screens drawn
  procs=("$who=$program" "Xvfb=$xvfb")
  [ "$who" = xterm ] && procs+=("tcp_cat=$(relay_pid)")
  echo "$what $who ${3:-}: $(measure "${procs[@]}")"
  ;;
latency)
  samples=${3:-30}
  case "$who" in
  tarnwick)
    # The probe listens first; the window's id follows once it is shown.
    "$build/bench/latency_probe" "$port" "@$work/window" "$samples" tarnwick >"$work/probe.log" 2>&1 &
    probe=$!
    pids+=("$probe")
    for _ in $(seq 50); do grep -q listening "$work/probe.log" 2>/dev/null && break; sleep 0.1; done
    start_tarnwick connected
    echo "$window" >"$work/window"
    ;;
  xterm)
    start_xterm # its relay keeps trying to connect until the probe listens
    "$build/bench/latency_probe" "$port" "$window" "$samples" xterm >"$work/probe.log" 2>&1 &
    probe=$!
    pids+=("$probe")
    ;;
  esac
  wait "$probe" || true
  cat "$work/probe.log"
  ;;
*)
  echo "usage: $0 cpu|idle|latency WHO [WORKLOAD|SAMPLES]" >&2
  exit 2
  ;;
esac
