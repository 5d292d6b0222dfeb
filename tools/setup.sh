#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine.
#   tools/setup.sh run    install what is missing, build, start the app
#   tools/setup.sh test   install what is missing, build, run every test
#   tools/setup.sh build  install what is missing and build
#   tools/setup.sh package  install what is missing, build the Debian packages
#                           into build-deb/ (`test` also lints, installs, starts,
#                           upgrades and purges them)
#   tools/setup.sh fuzz [SECONDS]  run every fuzz target longer (default 600 s)
#   tools/setup.sh speech [PREFIX] build whisper-cli, the dictation tool, for this
#                                  machine and install it as PREFIX/bin/whisper-cli
#                                  (PREFIX defaults to ~/.local)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PAGELARK_BUILD_DIR:-$here/build}
jobs=${PAGELARK_JOBS:-$(nproc)}

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local wanted missing=()
  mapfile -t wanted < <(grep -v '^\s*#' "$here/tools/debian-packages.txt" | grep -v '^\s*$')
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  # Node.js may come from Debian or already be on the machine some other way.
  command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
}

# The page's libraries and the test browser driver come from npm, pinned by
# package-lock.json; reinstalled only when node_modules is missing or older
# than the lock file.
install_node_modules() {
  local stamp="$here/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$here/package-lock.json" -nt "$stamp" ]; then
    (cd "$here" && npm ci --no-audit --no-fund)
  fi
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null || cmake -S "$here" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
}

# The main build compiles as the Debian package build does (debian/rules):
# Debian's build flags with hardening=+all and -DNDEBUG, the /usr prefix,
# through ccache. The tests then run what the package ships, and the
# package build (a copy of the tree in build-deb/, at the same depth below
# the same base folder) finds every object in the cache. The
# -ffile-prefix-map each build gets names its own tree and only changes
# file names in debug information, so ccache leaves it out of the hash, as
# it does the build folder. The cache's folder is named, because debhelper
# gives the package build a HOME of its own.
use_ccache() {
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$here CCACHE_NOHASHDIR=1 CCACHE_IGNOREOPTIONS='-ffile-prefix-map=*'
  CCACHE_DIR=$(ccache --get-config cache_dir)
  export CCACHE_DIR
}

# Debian's flags for one kind (CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS) as
# debian/rules sets them up.
debian_flags() {
  (cd "$here" && DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CPPFLAGS_MAINT_APPEND=-DNDEBUG dpkg-buildflags --get "$1")
}

build_main() {
  local cppflags ldflags
  cppflags=$(debian_flags CPPFLAGS)
  ldflags=$(debian_flags LDFLAGS)
  (use_ccache && configure_and_build "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    "-DCMAKE_C_FLAGS=$(debian_flags CFLAGS) $cppflags" "-DCMAKE_CXX_FLAGS=$(debian_flags CXXFLAGS) $cppflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" \
    "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags")
}

# The Debian packages, as `dpkg-buildpackage -us -uc -b` builds them, from a
# copy of the tree as a source package holds it: what git tracks or would
# track, and the page's two libraries from node_modules. The results land in
# build-deb/ (dpkg-buildpackage writes beside the tree it builds). The
# debug symbol packages are left out: nothing here uses them, and
# compressing their debug information is a good part of the build's time.
build_packages() {
  local out="$build-deb" version src
  version=$(sed -n 's/^project(Pagelark VERSION \([0-9.]*\) .*/\1/p' "$here/CMakeLists.txt")
  src="$out/pagelark-$version"
  rm -rf "$out"
  mkdir -p "$src/node_modules"
  (cd "$here" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$here" && tar --null --ignore-failed-read -T - -cf -) | tar -C "$src" -xf -
  cp -a "$here/node_modules/turndown" "$here/node_modules/dompurify" "$src/node_modules/"
  (cd "$src" && use_ccache && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$jobs" \
    dpkg-buildpackage -us -uc -b -Pnocheck >"$out/build.log" 2>&1) || {
    echo "The package build failed; the end of build-deb/build.log:" >&2
    tail -60 "$out/build.log" >&2
    return 1
  }
  ls "$out"/*.deb
}

# Starts Xvfb when there is no display, for tests and runs that need one.
ensure_display() {
  if [ -n "${DISPLAY:-}" ]; then return; fi
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
}

# Builds the libFuzzer targets with clang and runs each for $1 seconds, all
# at once, on copies of the seed corpora in fuzz/corpus.
run_fuzzers() {
  local seconds=$1 dir="$build-fuzz" pids=() names=() failed=0
  (use_ccache && CC=clang CXX=clang++ configure_and_build "$dir" -DPAGELARK_FUZZ=ON -DPAGELARK_BUILD_GTK=OFF)
  for exe in "$dir"/fuzz/fuzz_*; do
    local name=${exe##*/fuzz_}
    local work="$dir/corpus/$name"
    mkdir -p "$work"
    cp -n "$here/fuzz/corpus/$name/"* "$work/" 2>/dev/null || true
    mkdir -p "$dir/tmp"
    (cd "$dir" && TMPDIR="$dir/tmp" "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 "$work" \
      >"$dir/$name.log" 2>&1) &
    pids+=($!)
    names+=("$name")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz_${names[$i]}: $(grep -Eo 'Done [0-9]+ runs' "$dir/${names[$i]}.log" | tail -1)"
    else
      echo "fuzz_${names[$i]} FAILED; its log:" >&2
      tail -40 "$dir/${names[$i]}.log" >&2
      failed=1
    fi
  done
  return $failed
}

cmd=${1:-test}
install_packages
install_node_modules
case "$cmd" in
  build)
    build_main
    ;;
  run)
    build_main
    if [ ! -x "$build/pagelark" ]; then
      echo "pagelark was not built: GTK 3, WebKitGTK 4.1, keybinder or AppIndicator is missing." >&2
      echo "Install the packages in tools/debian-packages.txt and run this again." >&2
      exit 1
    fi
    exec "$build/pagelark"
    ;;
  test)
    # The include graph, the one process runner and the length of
    # functions first: cheap, and worth knowing before a long build.
    python3 "$here/tools/check-layers" "$here"
    python3 "$here/tools/check-function-length" "$here"
    bash "$here/tools/check-format"
    build_main
    # A build that lost GTK or WebKitGTK still builds the core; the tests
    # of the desktop app must not pass for want of the app.
    if [ ! -x "$build/pagelark" ]; then
      echo "pagelark was not built: GTK 3, WebKitGTK 4.1, keybinder or AppIndicator is missing." >&2
      exit 1
    fi
    ensure_display
    (cd "$build" && ctest --output-on-failure -j "$jobs")
    # The same suite under AddressSanitizer and UndefinedBehaviorSanitizer;
    # tests that drive a real web view are left to the plain build.
    # Through ccache too, so that a machine that ran the tests before only
    # compiles what changed.
    (use_ccache && configure_and_build "$build-asan" -DPAGELARK_SANITIZE=ON -DPAGELARK_BUILD_GTK=OFF)
    (cd "$build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 PAGELARK_CRASH_KILLS=100 \
      ctest --output-on-failure -j "$jobs" -LE gui)
    run_fuzzers "${PAGELARK_FUZZ_SECONDS:-60}"
    # The Debian packages: built from the main build's cached objects,
    # linted, and installed, started, upgraded and purged on this machine.
    build_packages
    (cd "$here/tests/package" && PAGELARK_DEB_DIR="$build-deb" python3 -m unittest -v test_package)
    ;;
  package)
    build_packages
    ;;
  fuzz)
    run_fuzzers "${2:-600}"
    ;;
  speech)
    bash "$here/tools/build-whisper.sh" install "${2:-$HOME/.local}"
    ;;
  *)
    echo "usage: tools/setup.sh run|test|build|fuzz [SECONDS]|speech [PREFIX]" >&2
    exit 2
    ;;
esac
