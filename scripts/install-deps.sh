#!/usr/bin/env bash
# Installs what building, running and testing Tarnwick needs on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-serialport-dev libgl-dev
  libudev-dev libasound2-dev fonts-dejavu-core fonts-firacode
  libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev libx11-dev
  clang libclang-rt-14-dev
  xvfb xdotool imagemagick xclip x11-utils
  librsvg2-bin desktop-file-utils appstream man-db lintian dpkg-dev
  ser2net lrzsz openbox socat
  vttest dialog whiptail htop tmux nano vim-tiny less procps
  xterm
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && [ "${1:-}" != "--wait-for-locks" ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

# Another apt (unattended upgrades on a desktop, a package manager window)
# may hold the package system's locks; apt-get waits for dpkg's on its own
# with the timeout, but `update` not for the lists' lock, so both are waited
# for here, saying which process holds them.
lock_timeout=${INSTALL_DEPS_LOCK_TIMEOUT:-1200}
read -r -a apt_locks <<<"${INSTALL_DEPS_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock}"
lock_holder() {  # prints "LOCK PID" for the first held lock
  local lock dev id
  for lock in "${apt_locks[@]}"; do
    [ -e "$lock" ] || continue
    # /proc/locks names the file as major:minor:inode, the first two in hex.
    dev=$(stat -c %d "$lock")
    printf -v id '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) \
      "$(stat -c %i "$lock")"
    awk -v id="$id" -v lock="$lock" '$2 != "->" && $0 ~ " " id " " { print lock, ($2 == "->" ? $6 : $5); found = 1; exit }
      END { exit !found }' /proc/locks && return 0
  done
  return 1
}
limit_text() {
  if [ "$lock_timeout" -ge 120 ]; then echo "$((lock_timeout / 60)) minutes"; else echo "$lock_timeout s"; fi
}
wait_for_apt_locks() {
  local waited=0 held lock pid
  while held=$(lock_holder); do
    if [ "$waited" -eq 0 ]; then
      read -r lock pid <<<"$held"
      echo "install-deps: waiting up to $(limit_text) for $lock," \
        "held by process $pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo unknown))"
    fi
    if [ "$waited" -ge "$lock_timeout" ]; then
      echo "install-deps: $lock is still held after $(limit_text)" >&2
      exit 1
    fi
    sleep 2
    waited=$((waited + 2))
  done
}

# The wait alone, for its test: the locks and the limit come from
# INSTALL_DEPS_LOCKS and INSTALL_DEPS_LOCK_TIMEOUT.
if [ "${1:-}" = "--wait-for-locks" ]; then
  wait_for_apt_locks
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
wait_for_apt_locks
$sudo apt-get update -qq -o DPkg::Lock::Timeout="$lock_timeout"
wait_for_apt_locks
$sudo apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout="$lock_timeout" "${missing[@]}"
