#!/usr/bin/env bash
# Builds everything and runs all tests; prints CTest's summary. Installs what is missing first
# (scripts/deps.sh). The full output of apt, the build and CTest goes to build/test.log, named when
# something fails.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=$PWD/build/test.log
: >"$log"
scripts/deps.sh all "$log" || exit 1
# Playwright for the page's tests, from the committed lock file (the browser is the system's).
if [ ! -d tests/web/node_modules/playwright-core ]; then
  echo "installing the page tests' npm packages"
  (cd tests/web && npm ci --no-audit --no-fund) >>"$log" 2>&1 ||
    { echo "npm ci in tests/web failed; the output is in build/test.log" >&2; exit 1; }
fi
echo "building everything"
scripts/build.sh >>"$log" 2>&1 || { echo "the build failed; the full output is in build/test.log" >&2; exit 1; }
echo "running the tests"
status=0
ctest --test-dir build --output-on-failure -j "${JOBS:-$(nproc)}" </dev/null >>"$log" 2>&1 || status=$?
# CTest's summary: the pass count, the failed tests if any, the total time.
sed -n '/tests passed, /,$p' "$log" | grep -v '^Errors while running CTest' | grep -v '^Output from these tests' |
  grep -v '^Use "--rerun-failed' | sed '/^$/d' || true
[ "$status" -eq 0 ] || echo "tests failed; the full output is in build/test.log" >&2
exit "$status"
