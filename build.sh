#!/usr/bin/env bash
# Builds the driver, its platform stand-ins, tests and demo.
#   ./build.sh demo    install what is missing, build, run the demo client
#   ./build.sh test    install what is missing, build, run the whole test suite
#                      and the benchmarks once each, briefly, then the threaded
#                      tests again under ThreadSanitizer (what CI runs)
#   ./build.sh bench   build the benchmarks optimised, without sanitizers
#                      (warnings as errors), and run them
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

packages=(cmake ninja-build g++ pkg-config llvm-14-dev zlib1g-dev libdrm-dev
          libgtest-dev libbenchmark-dev bison lld)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ! command -v ccache >/dev/null 2>&1; then
    missing+=(ccache)
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  for h in GL/glcorearb.h GL/glext.h GLES2/gl2.h GLES3/gl31.h GLES/gl.h KHR/khrplatform.h; do
    [ -f "/usr/include/$h" ] || { echo "The Khronos API header $h is missing" >&2; exit 1; }
  done
}

configure_and_build() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# Configures and builds the given targets, printing nothing unless a step
# fails (then its whole output).
quiet_build() {
  local dir=$1 targets=$2; shift 2
  local log="$dir.log"
  mkdir -p "$(dirname "$dir")"
  if ! { cmake -S "$root" -B "$dir" -G Ninja "$@" &&
         cmake --build "$dir" -j "$(nproc)" --target $targets; } >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
}

# Configures the benchmark build (optimised, no sanitizers, warnings as
# errors) and builds the benchmarks and what they load, nothing else.
build_benchmarks() {
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DQA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/bench" -j "$(nproc)" --target qa_benchmarks
}

# Runs one benchmark program for a moment, its output in <out>; fails when
# it crashes, measures nothing or reports a benchmark that could not run.
smoke_benchmark() {
  local b=$1 out=$2
  "$b" --benchmark_min_time=0.001 --benchmark_format=json </dev/null >"$out" 2>&1 &&
    grep -q '"iterations"' "$out" && ! grep -q '"error_occurred": true' "$out"
}

# Runs every benchmark program of the build tree <dir> once for a moment,
# as many at a time as there are cores: one that fails (in a sanitized tree
# also on a sanitizer's finding) is reported with its output. Timings are
# not judged.
smoke_benchmarks() {
  local dir=$1 outs passed=0 failed=0 b
  outs=$(mktemp -d)
  while read -r b; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    { smoke_benchmark "$b" "$outs/$(basename "$b")" || : >"$outs/$(basename "$b").failed"; } &
  done <"$dir/benchmarks.txt"
  wait
  while read -r b; do
    if [ -e "$outs/$(basename "$b").failed" ]; then
      echo "Benchmark program failed: $b" >&2
      cat "$outs/$(basename "$b")" >&2
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done <"$dir/benchmarks.txt"
  rm -rf "$outs"
  echo "benchmarks: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

jobs=$(nproc)
# Compiler-cache entries keyed on paths inside the tree, so a fresh clone in
# another folder (as CI makes) reuses what an earlier build compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
case "${1:-}" in
  demo)
    install_missing
    quiet_build "$root/build/demo" "qa_demo qa_driver_runtime" -DQA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release
    # The driver dlopens the platform stand-ins by their library names.
    LD_LIBRARY_PATH="$root/build/demo/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
      exec "$root/build/demo/tools/demo/qa_demo"
    ;;
  test)
    install_missing
    configure_and_build "$root/build/test"
    ctest --test-dir "$root/build/test" --output-on-failure -j "$jobs"
    # The benchmarks of the checked tree: they link the same driver, so a
    # third build of it is not needed to see that each still runs.
    smoke_benchmarks "$root/build/test"
    # The tests that run code on several threads, once more under
    # ThreadSanitizer: only they and what they load are built there.
    cmake -S "$root" -B "$root/build/tsan" -G Ninja -DQA_SANITIZE=OFF -DQA_TSAN=ON >/dev/null
    cmake --build "$root/build/tsan" -j "$jobs" --target qa_threaded_tests
    ctest --test-dir "$root/build/tsan" -L threaded --output-on-failure -j "$jobs"
    ;;
  bench)
    install_missing
    build_benchmarks
    while read -r b; do
      "$b" </dev/null
    done <"$root/build/bench/benchmarks.txt"
    ;;
  *)
    echo "usage: $0 demo|test|bench" >&2
    exit 2
    ;;
esac
