#!/usr/bin/env bash
# Sets everything up and runs every test: the plain build (unit, export, integration and end-to-end
# tests), the AddressSanitizer + UndefinedBehaviorSanitizer build (unit, export, integration and
# threaded tests), the ThreadSanitizer build (the threaded tests, also over HTTP against the reference
# server; the HTTP library is built for it once, in build/cpprest-tsan) and the fuzz build (corpus
# replay and bounded fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

jobs=$(nproc)
step() { printf '\n==== %s ====\n' "$*"; }

step "layers"
tools/check-layers.sh

step "plain build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j"$jobs"
step "plain tests"
ctest --test-dir build/release --output-on-failure -j"$jobs" -LE fuzz

step "sanitizer build"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DKV7_SANITIZE=ON -DKV7_BENCH=OFF >/dev/null
cmake --build build/asan -j"$jobs"
step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE 'fuzz|e2e'

step "thread sanitizer build"
JOBS=$jobs tools/build-cpprest-tsan.sh build/cpprest-tsan
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DKV7_TSAN=ON -DKV7_BENCH=OFF >/dev/null
cmake --build build/tsan -j"$jobs" --target kv7_thread_tests
step "thread sanitizer tests"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j"$jobs" -L threads

if [ -f tests/fuzz/CMakeLists.txt ]; then
  step "fuzz build"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DKV7_FUZZ=ON -DKV7_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs"
  step "fuzz tests"
  ctest --test-dir build/fuzz --output-on-failure -j"$jobs" -L fuzz
fi

step "all tests passed"
