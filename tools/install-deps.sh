#!/usr/bin/env bash
# Installs the Debian packages the build, tests, demo and benchmarks need; does nothing when all are present.
# (dpkg-dev unpacks the HTTP library's source for its ThreadSanitizer build, whose other build dependencies
# come with libcpprest-dev.)
# With --bench it also installs the end-to-end benchmark's peer (PostgreSQL and its ODBC driver), which
# nothing else needs.
set -euo pipefail

packages=(
  build-essential cmake pkg-config binutils clang libclang-rt-14-dev dpkg-dev
  libcpprest-dev libcrypto++-dev zlib1g-dev libssl-dev openssl
  unixodbc unixodbc-dev odbcinst
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pyodbc python3-pandas
  ruby-odbc
  libdbd-odbc-perl php-cli php-odbc
)
[ "${1:-}" != "--bench" ] || packages+=(postgresql odbc-postgresql)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
