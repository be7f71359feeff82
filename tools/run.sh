#!/usr/bin/env bash
# Sets up, builds and runs the project.
#   tools/run.sh main      install packages, build, render the bundled scene (off-screen) to out/
#   tools/run.sh format    check that every C and C++ file is as clang-format leaves it
#   tools/run.sh test      install packages, build (warnings are errors), run the whole test suite
#   tools/run.sh sanitize  the test suite again in an AddressSanitizer + UBSan build
#   tools/run.sh fuzz      build the fuzz programs with clang and run each for a bounded time
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="$(nproc 2>/dev/null || echo 4)"

install_packages() {
    mapfile -t wanted < <(grep -v '^#' tools/debian-packages.txt | sed '/^$/d')
    missing=()
    for pkg in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() { # build DIR [cmake options...]
    local dir="$1"; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORIX_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
}

run_tests() { # run_tests DIR
    # Software rendering keeps GL tests headless; the dialogs run without a display.
    export QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1
    ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600
}

case "${1:-}" in
format)
    install_packages
    git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
    echo "formatting: clean"
    ;;
main)
    install_packages
    build build
    mkdir -p out
    shift
    LIBGL_ALWAYS_SOFTWARE=1 ./build/bin/vantorix-host --out out/scene.png "$@"
    ;;
test)
    install_packages
    build build
    run_tests build
    ;;
sanitize)
    install_packages
    build build-sanitize -DVANTORIX_SANITIZE=ON -DVANTORIX_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_tests build-sanitize
    ;;
fuzz)
    install_packages
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVANTORIX_FUZZ=ON -DVANTORIX_TESTS=OFF -DVANTORIX_BENCH=OFF -DVANTORIX_WERROR=ON
    cmake --build build-fuzz -j "$jobs" --target vantorix_fuzzers
    seconds="${VANTORIX_FUZZ_SECONDS:-20}"
    for corpus in fuzz/corpus/*/; do
        target="$(basename "$corpus")"
        # New inputs go to a work corpus in the build dir; the committed seeds stay as they are.
        work="build-fuzz/fuzz/work/$target"
        mkdir -p "$work" build-fuzz/fuzz/artifacts
        log="build-fuzz/fuzz/$target.log"
        echo "fuzzing $target for ${seconds}s"
        if ! "build-fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
            -artifact_prefix="build-fuzz/fuzz/artifacts/$target-" "$work" "$corpus" >"$log" 2>&1; then
            tail -n 80 "$log"
            echo "fuzzing $target failed; the input is in build-fuzz/fuzz/artifacts, the log in $log"
            exit 1
        fi
        grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
    done
    ;;
*)
    sed -n '2,7p' "$0"
    exit 2
    ;;
esac
