#!/usr/bin/env bash
# Builds the engine, its tests and the Python module with sanitizers and runs
# the suites under them.
#
#   scripts/sanitize.sh        AddressSanitizer + UndefinedBehaviorSanitizer
#                              (undefined behaviour is fatal) in build-asan/:
#                              the whole GoogleTest and pytest suites.
#   scripts/sanitize.sh tsan   ThreadSanitizer in build-tsan/: the threaded
#                              tests only (GoogleTest names containing
#                              "Concurrent", pytest tests marked "threads").
#
# The sanitizer builds are lean: -O1, line tables only (-g1), no benchmarks.
# The suites run in as many processes as there are jobs (TAVRIN_JOBS, or one
# per core): GoogleTest shards, pytest-xdist workers. Python itself is not
# instrumented, so the sanitizer runtime (and libstdc++, whose exception
# handling must come from the same place) is preloaded into it. pytest
# captures only Python's own output, so a sanitizer report printed just
# before the process stops is not lost with the capture.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
MODE=${1:-asan}
scripts/setup.sh >/dev/null

case "$MODE" in
  asan)
    FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
    RUNTIME=libasan.so
    ;;
  tsan)
    FLAGS="-fsanitize=thread"
    RUNTIME=libtsan.so
    ;;
  *)
    echo "usage: $0 [asan|tsan]" >&2
    exit 2
    ;;
esac
FLAGS="$FLAGS -O1 -g1 -fno-omit-frame-pointer"
BUILD="$ROOT/build-$MODE"
VENV="$ROOT/.venv"

# The portable build, every code path in it. Configured on every run (a few
# seconds), so that a folder configured with other flags or for this CPU only
# follows the ones here.
echo "== configuring $BUILD"
"$VENV/bin/cmake" -S "$ROOT" -B "$BUILD" -G Ninja \
  -DCMAKE_MAKE_PROGRAM="$VENV/bin/ninja" \
  -DTAVRIN_NATIVE=OFF \
  -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$FLAGS" \
  -DTAVRIN_BUILD_BENCH=OFF \
  -DPython_EXECUTABLE="$VENV/bin/python" \
  -Dpybind11_DIR="$("$VENV/bin/python" -m pybind11 --cmakedir)" >/dev/null
JOBS=${TAVRIN_JOBS:-$(nproc)}
echo "== building ($MODE)"
"$VENV/bin/cmake" --build "$BUILD" -j "$JOBS"

PRELOAD="$(g++ -print-file-name=$RUNTIME) $(g++ -print-file-name=libstdc++.so)"
# Python's own allocations are never freed at exit: leak reports would be noise.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp

# pytest under the preloaded runtime. The sanitizer writes its reports to
# files as well, so a report is shown even when the dying interpreter's own
# output hides it; any report fails the run.
run_module_tests() {
  local logs="$BUILD/sanitizer-report" status=0
  rm -f "$logs".*
  ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$logs" UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$logs" \
    TSAN_OPTIONS="$TSAN_OPTIONS:log_path=$logs" LD_PRELOAD="$PRELOAD" PYTHONPATH="$BUILD/python" \
    "$VENV/bin/python" -m pytest -q -p no:cacheprovider --capture=sys -n "$JOBS" "$@" || status=$?
  if compgen -G "$logs.*" >/dev/null; then
    cat "$logs".* >&2
    [ "$status" -ne 0 ] || status=1
  fi
  return "$status"
}

# The engine tests in four shards per job, JOBS shards running at a time, so
# that a shard holding a long test does not leave the other jobs idle; the
# shards' output follows once all have ended, and any failing shard fails the
# run.
run_engine_tests() {
  local shards=$((4 * JOBS)) status=0 i
  seq 0 $((shards - 1)) | GTEST_TOTAL_SHARDS=$shards xargs -P "$JOBS" -I{} \
    sh -c 'bin=$0 i=$1; shift; GTEST_SHARD_INDEX=$i "$bin" --gtest_brief=1 "$@" >"$bin-shard-$i.log" 2>&1' \
    "$BUILD/tavrin_tests" {} "$@" || status=1
  for ((i = 0; i < shards; i++)); do
    cat "$BUILD/tavrin_tests-shard-$i.log"
  done
  return "$status"
}

if [ "$MODE" = asan ]; then
  echo "== engine tests ($MODE)"
  ASAN_OPTIONS=abort_on_error=1 run_engine_tests
  echo "== module tests ($MODE)"
  run_module_tests tests/python
else
  echo "== threaded engine tests ($MODE)"
  run_engine_tests --gtest_filter='*Concurrent*'
  echo "== threaded module tests ($MODE)"
  run_module_tests -m threads tests/python
fi
