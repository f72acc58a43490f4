#!/usr/bin/env bash
# Configures and builds everything (programs, tests, benchmarks, tools) in build/ (Release).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DICEHALO_TESTS=ON -DICEHALO_BENCH=ON >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"
