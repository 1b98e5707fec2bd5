#!/usr/bin/env bash
# Installs what is missing, builds Tarnwick and runs every test: the suite,
# the suite again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# tests that cross threads under ThreadSanitizer, and the fuzz targets for a
# bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

"$top/scripts/install-deps.sh"

echo "== build and test"
cmake -S "$top" -B "$top/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build/test" -j "$jobs"
ctest --test-dir "$top/build/test" --output-on-failure -j "$jobs"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTARNWICK_SANITIZE=address,undefined -DTARNWICK_BENCH=OFF
cmake --build "$top/build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build/asan" --output-on-failure -j "$jobs"

echo "== the USB watch and the serial link under ThreadSanitizer"
cmake -S "$top" -B "$top/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTARNWICK_SANITIZE=thread -DTARNWICK_BENCH=OFF
cmake --build "$top/build/tsan" -j "$jobs" --target usb_watch_test serial_link_test
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$top/build/tsan" --output-on-failure -j "$jobs" \
  -R '^(UsbWatch|SerialLink|BuildCommDCB)'

if [ -n "$(ls "$top"/fuzz/*_fuzz.cpp 2>/dev/null)" ]; then
  # Each target for FUZZ_SECONDS (60 by default), from its seeds in
  # fuzz/corpus/<target> and what earlier runs here added. Leaks are looked
  # for, past what Qt's font code keeps (fuzz/lsan.supp); a broken invariant,
  # a crash or a leak stops the run and leaves the input in build/fuzz/.
  echo "== fuzz, ${FUZZ_SECONDS:-60} s a target"
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWICK_FUZZ=ON -DTARNWICK_SANITIZE=address,undefined -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF
  cmake --build "$top/build/fuzz" -j "$jobs"
  for target in "$top"/build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$target")
    corpus="$top/build/fuzz/corpus-$name"
    mkdir -p "$corpus"
    echo "-- $name"
    # The progress lines and the suggested dictionary are left out.
    if ! LSAN_OPTIONS="suppressions=$top/fuzz/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
      "$target" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=2 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$top/build/fuzz/$name-" "$corpus" "$top/fuzz/corpus/${name%_fuzz}" 2>&1 |
      grep -vE '^#[0-9]+ +(NEW|REDUCE|pulse)|^".*" # Uses:'; then
      echo "$name failed"
      exit 1
    fi
  done
fi
echo "all tests passed"
