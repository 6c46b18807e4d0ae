# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The opening the scripts share, sourced first by each (which then `cd "$REPO"`).
# It sets LC_ALL=C.UTF-8 (a decimal point in awk, printf and sort in every
# locale), REPO, CMAKE_BUILD_PARALLEL_LEVEL (ORVAN_JOBS=N, else the processors)
# and makes a relative ORVAN_SOURCES folder absolute, as the caller meant it.
#   orvan_setup [--web|--tests]   scripts/setup-deps.sh, quiet unless it fails
#   orvan_build PRESET [-DVAR=VALUE...] [TARGET...]
#       configures PRESET with those options and builds the targets (all
#       without), quietly, from any folder; a failure shows the build's end.

export LC_ALL=C.UTF-8
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
[[ ${ORVAN_SOURCES:-/} == /* || $ORVAN_SOURCES == *://* ]] || export ORVAN_SOURCES=$PWD/$ORVAN_SOURCES
export CMAKE_BUILD_PARALLEL_LEVEL=${ORVAN_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}}

orvan_setup() {
    local log status=0
    log=$(mktemp)
    "$REPO/scripts/setup-deps.sh" "$@" >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || cat "$log" >&2
    rm -f "$log"
    return "$status"
}

orvan_build() {
    local preset=$1 arg log options=() targets=() status=0
    shift
    for arg in "$@"; do
        case $arg in -D*) options+=("$arg") ;; *) targets+=(--target "$arg") ;; esac
    done
    log=$(mktemp)
    (cd "$REPO" && cmake --preset "$preset" "${options[@]}" && cmake --build --preset "$preset" "${targets[@]}") \
        >"$log" 2>&1 || status=$?
    [ "$status" -eq 0 ] || { tail -n 40 "$log"; echo "build of preset $preset failed"; } >&2
    rm -f "$log"
    return "$status"
}
