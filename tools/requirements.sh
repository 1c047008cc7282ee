#!/usr/bin/env bash
# What `make demo`, `make test`, `make package`, `make bench` and `make fuzz` need, checked
# before anything is built: the first missing tool stops the run with one line naming it and
# the Debian package that brings it. The README's apt-get lines list the same packages.
#
#   tools/requirements.sh demo | test | package | bench | fuzz
#
# VAROCFG_SKIP (names separated by commas or spaces) leaves out the tools of tests that the
# caller chose to skip: tmux (the end-to-end tests), screen (the runs inside GNU screen) and
# valgrind (the memcheck run).
set -u

what=${1:-demo}
skip=" $(printf '%s' "${VAROCFG_SKIP:-}" | tr ',' ' ') "
scratch=$(mktemp -d /tmp/varocfg-requirements.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

missing() {
    echo "varocfg: $1 is missing: install the Debian package $2 (see README.md, Requirements)" >&2
    exit 1
}

skipped() {
    [[ $skip == *" $1 "* ]]
}

# need COMMAND PACKAGE: COMMAND must be on the PATH.
need() {
    command -v "$1" > /dev/null 2>&1 || missing "$1" "$2"
}

# need_compile WHAT PACKAGE COMPILER FLAGS...: a tiny program must compile and link.
need_compile() {
    local what=$1 package=$2 compiler=$3
    shift 3
    "$compiler" -x c++ -std=c++20 "$scratch/probe.cpp" "$@" -o "$scratch/probe" \
        > "$scratch/log" 2>&1 || missing "$what" "$package"
}

# The tests' library (the test, bench and fuzz presets build the tests).
need_gtest() {
    printf '#include <gtest/gtest.h>\nTEST(A, B) {}\n' > "$scratch/probe.cpp"
    need_compile "GoogleTest (gtest/gtest.h)" libgtest-dev g++ -lgtest -lgtest_main
}

# clang with its sanitizers and libFuzzer (the asan and fuzz presets).
need_fuzzer() {
    need clang clang
    need clang++ clang
    printf 'extern "C" int LLVMFuzzerTestOneInput(const char *, unsigned long) { return 0; }\n' \
        > "$scratch/probe.cpp"
    need_compile "clang's sanitizer and libFuzzer runtime" libclang-rt-dev clang++ \
        -fsanitize=address,undefined,fuzzer
}

need cmake cmake
need ninja ninja-build
need gcc gcc
need g++ g++
printf '#include <term.h>\nint main() { return setupterm(nullptr, 1, nullptr); }\n' \
    > "$scratch/probe.cpp"
need_compile "the terminfo library (term.h, libtinfo)" libncurses-dev g++ -ltinfo

case $what in
demo) ;;
test)
    need clang-format clang-format
    need tic ncurses-bin
    need_gtest
    need_fuzzer
    skipped tmux || need tmux tmux
    skipped screen || need screen screen
    skipped valgrind || need valgrind valgrind
    ;;
bench)
    need_gtest
    printf '#include <benchmark/benchmark.h>\nint main() { benchmark::Shutdown(); }\n' \
        > "$scratch/probe.cpp"
    need_compile "Google Benchmark (benchmark/benchmark.h)" libbenchmark-dev g++ -lbenchmark \
        -lpthread
    ;;
fuzz)
    need_gtest
    need_fuzzer
    ;;
package)
    need dpkg-deb dpkg
    need dpkg-shlibdeps dpkg-dev
    need lintian lintian
    ;;
*)
    echo "usage: $0 demo | test | package | bench | fuzz" >&2
    exit 2
    ;;
esac
echo "requirements ($what): ok"
