#!/usr/bin/env bash
# Dictation speed with the real whisper.cpp tool; see bench/speech_bench.py.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec python3 "$here/speech_bench.py" "${1:-$here/../build}"
