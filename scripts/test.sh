#!/usr/bin/env bash
# Installs what is missing, builds Tarnwick and runs every test: the suite,
# the Debian package (lintian, an install with apt-get, the installed program
# run), the suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the tests that cross threads under ThreadSanitizer, and the fuzz targets for
# a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

"$top/scripts/install-deps.sh"

echo "== build and test"
cmake -S "$top" -B "$top/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build/test" -j "$jobs"
ctest --test-dir "$top/build/test" --output-on-failure -j "$jobs"

echo "== the Debian package: built, checked by lintian, installed with apt-get, run from /usr/bin"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
(cd "$top/build/test" && rm -f tarnwick_*.deb && cpack -G DEB)
deb=$(cd "$top/build/test" && ls tarnwick_*.deb)
# The library dependencies are dpkg-shlibdeps's, not typed by hand.
depends=$(dpkg-deb -f "$top/build/test/$deb" Depends)
echo "Depends: $depends"
grep -q 'libqt6widgets6' <<<"$depends"
lintian --fail-on error "$top/build/test/$deb"
was_installed=$(dpkg-query -W -f='${Status}' tarnwick 2>/dev/null | grep -c 'install ok installed' || true)
(cd "$top/build/test" && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
  -o DPkg::Lock::Timeout=600 --reinstall "./$deb")
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/tarnwick --version
# A machine that had no Tarnwick installed is left without one.
if [ "$was_installed" = 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -qq -o DPkg::Lock::Timeout=600 tarnwick
fi

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$top/build/asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTARNWICK_SANITIZE=address,undefined -DTARNWICK_BENCH=OFF
cmake --build "$top/build/asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build/asan" --output-on-failure -j "$jobs"

echo "== the USB watch and the serial link under ThreadSanitizer"
cmake -S "$top" -B "$top/build/tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTARNWICK_SANITIZE=thread -DTARNWICK_BENCH=OFF
cmake --build "$top/build/tsan" -j "$jobs" --target usb_watch_test serial_link_test serial_help_test
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$top/build/tsan" --output-on-failure -j "$jobs" \
  -R '^(UsbWatch|SerialLink|BuildCommDCB|SerialHelp)'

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
