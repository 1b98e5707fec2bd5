#!/usr/bin/env bash
# Measures the program on a real X server (Xvfb) beside its peers, as the
# speed figures in the notes are taken; every run starts a fresh Xvfb.
#
#   bench/measure.sh cpu     tarnwick|xterm  text80|short   CPU at 92,160 B/s
#                            (MONITOR=open: with the byte monitor window open)
#   bench/measure.sh idle    tarnwick|tarnwick-tcp|idle-timers|idle-labels|idle-boxes|xterm
#   bench/measure.sh latency tarnwick|xterm  [SAMPLES]
#   bench/measure.sh throughput tarnwick|xterm|both  [SECONDS]
#
# CPU is the program's and the X server's (and, for xterm, its TCP relay's)
# utime + stime from /proc/PID/stat over SECONDS (20), as per cent of one
# core. Environment: DISPLAY_NUMBER (12), BUILD (build/bench, a Release build
# with the benchmarks on; TARNWICK, the program, defaults to $BUILD/tarnwick),
# SECONDS_MEASURED (20), SETTLE (3: seconds between connecting and measuring;
# 65 measures an idle link once its elapsed times read >1min), PORT (5601).
#
# Throughput is over TCP from a peer that sends numbered text lines as fast
# as the terminal takes them for SECONDS (10), timed from the first byte to
# the terminal's answer to a cursor position request sent after the last;
# "both" measures the program, then (when it logged) the program without a
# log, then xterm, in the same run, and the ratios.
# The program logs what it shows and the log is compared with every byte
# sent; TCP_LOG says how: buffered (the default: the log's one-byte writes
# gathered by bench/liblog_buffer.so, preloaded, so that the system call per
# byte does not cap the rate), direct (the log as it is), or off (no log, no
# comparison).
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
who=${2:-}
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
# "connected" is given, with the further arguments before the target and the
# environment in $tarnwick_env; waits for its window. Sets $program and $window.
tarnwick_env=()
start_tarnwick() {
  mkdir -p "$work/home/.config/Brackwater"
  local target=()
  [ "${1:-}" = connected ] && target=("127.0.0.1:$port")
  shift $(($# > 0))
  HOME=$work/home env "${tarnwick_env[@]}" "$tarnwick" "$@" "${target[@]}" >"$work/tarnwick.log" 2>&1 &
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
stop_program() {
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
}
# Waits up to ten seconds for TEXT in FILE.
wait_for() {
  for _ in $(seq 100); do grep -q "$1" "$2" 2>/dev/null && return 0; sleep 0.1; done
  echo "no '$1' in $2" >&2
  return 1
}

# Throughput: the flood peer, the log, and one terminal's figure.
start_flood() {
  "$build/bench/flood_peer" send "$port" "$1" >"$work/flood.log" 2>&1 &
  flood=$!
  pids+=("$flood")
  wait_for listening "$work/flood.log"
}
# A popup menu item by its object name, as the menu shows it connected
# over TCP: the presses of Down that reach it come from the menu's table.
pick_menu_item() {
  local presses
  presses=$("$build/bench/menu_presses" "$1") || return 1
  xdotool mousemove --window "$window" 300 150 click 3
  sleep 0.5
  # shellcheck disable=SC2046
  xdotool key $(printf 'Down %.0s' $(seq "$presses")) Return
}
# "LOG to file", or "STOP logging" in its place while logging.
pick_log_item() { pick_menu_item Item2A; }
# Logging to FILE, as the operator starts it: the menu, then the save dialog.
start_log_from_menu() {
  pick_log_item
  timeout 10 xdotool search --sync --name '^Save As$' >/dev/null || { echo "no save dialog" >&2; return 1; }
  xdotool type --delay 5 "$1"
  xdotool key Return
  for _ in $(seq 50); do [ -f "$1" ] && return 0; sleep 0.1; done
  echo "the log $1 did not start" >&2
  return 1
}
# The byte monitor from the popup menu.
open_monitor() {
  pick_menu_item ItemByteMonitor || return 1
  timeout 10 xdotool search --sync --name '^byte monitor$' >/dev/null || { echo "no byte monitor" >&2; return 1; }
  sleep 1
}
# The program's command line starts a log where it has the option.
has_log_option() { "$tarnwick" --help 2>/dev/null | grep -q -- '--log'; }
# A key into the terminal starts the flood; the peer's last line, the
# bytes, the seconds and the rate, goes to $timed.
flood_and_time() {
  xdotool mousemove --window "$window" 300 150
  xdotool key k
  wait "$flood" || { cat "$work/flood.log" >&2; return 1; }
  timed=$(tail -1 "$work/flood.log")
}
# Each sets $figure to its terminal's line; a log that differs from what was
# sent sets $mismatch, and the script fails at the end.
mismatch=0
throughput_tarnwick() {
  local seconds=$1 log=$work/shown.txt mode=${TCP_LOG:-buffered} args=() sent
  if [ "$mode" = buffered ]; then
    tarnwick_env=("LD_PRELOAD=$build/bench/liblog_buffer.so" "LOG_BUFFER_PATH=$log")
  fi
  if [ "$mode" != off ] && has_log_option; then args=(--log "$log"); fi
  start_flood "$seconds"
  start_tarnwick connected "${args[@]}"
  wait_for connected "$work/flood.log"
  # An option the start-up does not act on yet leaves no file: the menu then.
  if [ ${#args[@]} != 0 ]; then
    for _ in $(seq 20); do [ -f "$log" ] && break; sleep 0.1; done
    [ -f "$log" ] || args=()
  fi
  if [ "$mode" != off ] && [ ${#args[@]} = 0 ]; then start_log_from_menu "$log"; fi
  flood_and_time
  figure=$timed
  sent=${figure%% *}
  if [ "$mode" != off ]; then
    pick_log_item # STOP logging: the buffered log is whole once closed
    for _ in $(seq 100); do [ "$(stat -c %s "$log")" -ge "$sent" ] && break; sleep 0.1; done
    local verdict
    verdict=$("$build/bench/flood_peer" check "$log" "$sent") || mismatch=1
    figure+="; log $mode: $verdict"
  fi
  stop_program
  tarnwick_env=()
  figure="throughput tarnwick: $figure"
}
throughput_xterm() {
  start_flood "$1"
  start_xterm
  wait_for connected "$work/flood.log"
  flood_and_time
  figure="throughput xterm: $timed"
  stop_program
}
rate_of() { sed -n 's/.*: \([0-9.]*\) MB\/s.*/\1/p' <<<"$1"; }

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
    [ "${MONITOR:-}" = open ] && open_monitor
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
throughput)
  seconds=${3:-10}
  case "$who" in
  tarnwick | xterm)
    "throughput_$who" "$seconds"
    echo "$figure"
    ;;
  both)
    # Logged and compared, then (as the log costs the drain a clock read a
    # byte) without a log, then xterm: three figures of one run.
    throughput_tarnwick "$seconds"
    logged=$figure
    echo "$logged"
    plain=
    if [ "${TCP_LOG:-buffered}" != off ]; then
      TCP_LOG=off throughput_tarnwick "$seconds"
      plain=$figure
      echo "$plain (no log)"
    fi
    throughput_xterm "$seconds"
    theirs=$figure
    echo "$theirs"
    ratio() { awk -v a="$(rate_of "$1")" -v b="$(rate_of "$theirs")" 'BEGIN { printf "%.2f", a / b }'; }
    line="throughput tarnwick/xterm: $(ratio "$logged")"
    [ -n "$plain" ] && line+=" with the log compared, $(ratio "$plain") without a log"
    echo "$line"
    ;;
  *) echo "usage: $0 throughput tarnwick|xterm|both [SECONDS]" >&2; exit 2 ;;
  esac
  exit "$mismatch"
  ;;
*)
  echo "usage: $0 cpu|idle|latency|throughput WHO [WORKLOAD|SAMPLES|SECONDS]" >&2
  exit 2
  ;;
esac
