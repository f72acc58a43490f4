#!/usr/bin/env bash
# Installs the Debian packages a task needs, when any is missing, quietly:
#   scripts/deps.sh example [LOG]   building and running the iceray example
#   scripts/deps.sh all [LOG]       also the tests, the benchmarks and the live window (default)
# It names the packages before it installs them and sends apt's output to LOG (default
# build/deps.log), which it names when something fails. Installed packages are never upgraded
# (--no-upgrade), recommendations are not installed. As root it runs apt-get; otherwise it prints
# the line to run.
set -euo pipefail
cd "$(dirname "$0")/.."
EXAMPLE=(g++ cmake make pkg-config libpng-dev libfreetype-dev libcli11-dev libcfitsio-dev libtomlplusplus-dev
         nlohmann-json3-dev libxsimd-dev libcpp-httplib-dev ghostscript)
# chromium, nodejs and npm run the workbench page's tests (tests/web).
TESTS=(libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev xvfb xauth chromium nodejs npm)
case "${1:-all}" in
  example) packages=("${EXAMPLE[@]}") ;;
  all) packages=("${EXAMPLE[@]}" "${TESTS[@]}") ;;
  *) echo "usage: scripts/deps.sh [example|all] [LOG]" >&2; exit 2 ;;
esac
log=${2:-build/deps.log}
missing=()
for p in "${packages[@]}"; do
  # A Node.js installed with its own npm (not Debian's package) serves as well.
  [ "$p" = npm ] && command -v npm >/dev/null && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Please run as root:" >&2
  echo "  apt-get install --no-upgrade --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
mkdir -p "$(dirname "$log")"
echo "installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -q && apt-get install -y -q --no-upgrade --no-install-recommends "${missing[@]}"; } \
    >>"$log" 2>&1 </dev/null; then
  echo "installing the packages failed; apt's output is in $log" >&2
  exit 1
fi
