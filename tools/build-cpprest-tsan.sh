#!/usr/bin/env bash
# Builds the HTTP library (cpprestsdk) with ThreadSanitizer for the ThreadSanitizer build of the driver, so
# that the library's own reference counts, locks and tasks are seen and need no suppression rules.
# It fetches Debian's source of the very version the system's libcpprest-dev is built from (apt-get source,
# through a private apt configuration, so the system's apt sources stay untouched), builds only the library
# (no tests, samples or websockets, which the driver does not use) and installs it into PREFIX
# (default build/cpprest-tsan). A second run with the same version and compiler does nothing.
# Usage: tools/build-cpprest-tsan.sh [PREFIX] ; JOBS=n sets the build's parallelism (default: nproc).
set -euo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."

prefix=$(realpath -m "${1:-build/cpprest-tsan}")
work="$prefix-src"
jobs=${JOBS:-$(nproc)}
cxx=$(command -v "${CXX:-c++}")
cc=$(command -v "${CC:-cc}")

version=$(dpkg-query -W -f='${source:Version}' libcpprest-dev)
source_package=$(dpkg-query -W -f='${source:Package}' libcpprest-dev)
flags="-fsanitize=thread -fno-omit-frame-pointer -O1 -g"
stamp="$source_package $version $($cxx --version | head -n1) $(sha1sum <"$script" | cut -c1-40)"

if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
  echo "build-cpprest-tsan: $source_package $version already built in $prefix"
  exit 0
fi

rm -rf "$prefix" "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"

# Debian's source of the installed version, from the distribution the system runs.
. /etc/os-release
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian" \
  "$VERSION_CODENAME main" >"$work/apt/sources.list"
apt_options=(
  -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache" -o APT::Sandbox::User=root
)
apt-get "${apt_options[@]}" -qq update
(cd "$work" && apt-get "${apt_options[@]}" -qq source "$source_package=$version")
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$source_package-*" | head -n1)

# The configuration of Debian's package (debian/rules), less what the driver does not use.
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_TESTS=OFF -DBUILD_SAMPLES=OFF -DCPPREST_EXCLUDE_WEBSOCKETS=ON -DCPPREST_EXCLUDE_BROTLI=OFF \
  -DWERROR=OFF >/dev/null
cmake --build "$work/build" -j"$jobs"
cmake --install "$work/build" >/dev/null
rm -rf "$work"
echo "$stamp" >"$prefix/.stamp"
echo "build-cpprest-tsan: built $source_package $version with ThreadSanitizer into $prefix"
