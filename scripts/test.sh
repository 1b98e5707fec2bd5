#!/usr/bin/env bash
# Installs what is missing, builds Tarnwick and runs every test: the program
# built where only the README's build dependencies are seen, the suite, the
# README's install route and Debian package from a fresh build of
# scripts/run.sh (lintian, the package unpacked into a throw-away folder and
# run, its dependencies resolved by a simulated apt-get: nothing is installed
# on or removed from this machine), the suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, the tests that cross threads under
# ThreadSanitizer, and the fuzz targets for a bounded time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$top/scripts/install-deps.sh"

# The README's commands are run as it writes them; each is looked up there
# first, so that a change to one is a change to what is tested.
readme_says() {
  grep -qxF "    $1" "$top/README.md" || { echo "README.md no longer says: $1" >&2; exit 1; }
}

echo "== the program built with only the README's build dependencies"
build_deps=$(sed -n '/^    sudo apt-get install --no-install-recommends /{s///p;q}' "$top/README.md")
[ -n "$build_deps" ] || { echo "README.md lists no build dependencies" >&2; exit 1; }
plain_configure='cmake -S . -B build/plain -DTARNWICK_TESTS=OFF'
plain_build='cmake --build build/plain'
readme_says "$plain_configure"
readme_says "$plain_build"
rm -rf "$top/build/plain"
# shellcheck disable=SC2086 # the list is words
(cd "$top" && CMAKE_BUILD_PARALLEL_LEVEL=$jobs scripts/with-only-packages.sh $build_deps -- \
  sh -c "$plain_configure && $plain_build && build/plain/tarnwick --version")

echo "== build and test"
# Every optional part is built here: one left out for want of its package fails.
cmake -S "$top" -B "$top/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo | tee "$scratch/configure.log"
if grep -E '^-- .*: off \(.* not found' "$scratch/configure.log"; then
  echo "a part of the build is missing its package: add it to scripts/install-deps.sh" >&2
  exit 1
fi
cmake --build "$top/build/test" -j "$jobs"
ctest --test-dir "$top/build/test" --output-on-failure -j "$jobs"

echo "== the README's install route, from a fresh build by scripts/run.sh"
# In a throw-away folder whose build/release is the one run.sh makes, with a
# throw-away home for ~/.local; the sudo lines run without sudo, into a
# throw-away root (DESTDIR) and as apt-get's simulation.
app_id=org.brackwater.tarnwick
route=$scratch/route
mkdir -p "$route/home"
CMAKE_BUILD_PARALLEL_LEVEL=$jobs TARNWICK_BUILD_DIR="$route/build/release" "$top/scripts/run.sh" --build-only
installed() {  # what a desktop needs, at the prefix given
  cmake -DPREFIX="$1" -DAPP_ID=$app_id -DPNG_ICONS=ON -DDOC_SUFFIX=.gz -P "$top/packaging/check_install.cmake"
}
line='cmake --install build/release --prefix ~/.local'
readme_says "$line"
(cd "$route" && export HOME="$route/home" && eval "$line")
installed "$route/home/.local"
line='sudo cmake --install build/release'
readme_says "$line"
(cd "$route" && export DESTDIR="$route/root" && eval "${line#sudo }")
installed "$route/root/usr/local"
line='(cd build/release && cpack -G DEB)'
readme_says "$line"
(cd "$route" && eval "$line")

echo "== the Debian package: checked by lintian, unpacked and run, its dependencies resolved"
deb=$(ls "$route"/build/release/tarnwick_*.deb)
# The library dependencies are dpkg-shlibdeps's, not typed by hand.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'libqt6widgets6' <<<"$depends"
lintian --fail-on error "$deb"
dpkg-deb -x "$deb" "$scratch/unpacked"
installed "$scratch/unpacked/usr"
env -u DISPLAY -u WAYLAND_DISPLAY "$scratch/unpacked/usr/bin/tarnwick" --version
# What installing it would do: nothing but Tarnwick itself, as every package
# it depends on is already here, the ones the unpacked program just ran with.
line='sudo apt-get install ./build/release/tarnwick_*.deb'
readme_says "$line"
(cd "$route" && eval "${line#sudo } --simulate -o Debug::NoLocking=true") >"$scratch/simulated"
grep -qE '^Inst tarnwick |^tarnwick is already the newest version' "$scratch/simulated"
if grep '^Inst ' "$scratch/simulated" | grep -v '^Inst tarnwick '; then
  echo "installing the package would bring the packages above, which the run did not have" >&2
  exit 1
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
