#!/usr/bin/env bash
# install-deps.sh waits while another process holds an apt lock, says which
# one and who holds it, goes on once it is free, and gives up with a message
# after its limit. Run on lock files of its own, held with flock(1).
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'kill "${holder:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
lock="$work/lock-frontend"
: >"$lock"

# Held for two seconds: waited for, then it goes on.
flock -o "$lock" sleep 2 &
holder=$!
sleep 0.3
out=$(INSTALL_DEPS_LOCKS="$lock" INSTALL_DEPS_LOCK_TIMEOUT=20 "$script" --wait-for-locks)
echo "$out"
grep -q "install-deps: waiting up to 20 s for $lock, held by process [0-9]* (flock)" <<<"$out" ||
  { echo "FAIL: no line saying what it waits for"; exit 1; }
wait "$holder"

# Held past the limit: it gives up, saying so.
flock -o "$lock" sleep 10 &
holder=$!
sleep 0.3
if err=$(INSTALL_DEPS_LOCKS="$lock" INSTALL_DEPS_LOCK_TIMEOUT=2 "$script" --wait-for-locks 2>&1); then
  echo "FAIL: went on while the lock was held"; exit 1
fi
echo "$err"
grep -q "install-deps: $lock is still held after 2 s" <<<"$err" || { echo "FAIL: no word on giving up"; exit 1; }

# Free: no wait, no word.
kill "$holder"; wait "$holder" 2>/dev/null || true
out=$(INSTALL_DEPS_LOCKS="$lock" INSTALL_DEPS_LOCK_TIMEOUT=2 "$script" --wait-for-locks)
[ -z "$out" ] || { echo "FAIL: said '$out' with the lock free"; exit 1; }
echo "install-deps waits for the lock, says so, and gives up after its limit"
