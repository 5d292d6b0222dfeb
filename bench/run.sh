#!/usr/bin/env bash
# Builds the project and runs every benchmark, each printing its ratio to
# the reference measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${PAGELARK_BUILD_DIR:-$here/build}
bash "$here/tools/setup.sh" build
for b in "$build"/bench/*_bench; do
  echo "== ${b##*/}"
  "$b"
done
for s in "$here"/bench/*_bench.sh; do
  [ -e "$s" ] || continue
  echo "== ${s##*/}"
  bash "$s" "$build"
done
