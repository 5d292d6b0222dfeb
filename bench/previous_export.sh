#!/usr/bin/env bash
# Runs this export benchmark against the exporters of an earlier revision,
# for before/after figures in one run on one machine:
#   bash bench/previous_export.sh REVISION [chromium-limit-seconds]
# The revision's sources are unpacked (git archive) and built beside the
# temporary folder with this checkout's bench/export_bench.cc; nothing of
# this checkout or its git metadata changes.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
revision=${1:?revision}
limit=${2:-600}
work=${TMPDIR:-/tmp}/pagelark-previous-$(git -C "$here" rev-parse --short "$revision")
if [ ! -x "$work/build/bench/export_bench" ]; then
  rm -rf "$work" && mkdir -p "$work/src"
  git -C "$here" archive "$revision" | tar -x -C "$work/src"
  ln -s "$here/node_modules" "$work/src/node_modules"
  cp "$here/bench/export_bench.cc" "$here/bench/bench_util.h" "$work/src/bench/"
  cmake -S "$work/src" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DPAGELARK_BUILD_GTK=OFF >/dev/null
  cmake --build "$work/build" -j 4 --target export_bench
fi
"$work/build/bench/export_bench" "$limit"
