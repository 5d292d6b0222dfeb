#!/usr/bin/env bash
# The browser page lookup against real Chromium; see browser_link_bench.py.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec python3 "$here/browser_link_bench.py" "${1:-$here/../build}"
