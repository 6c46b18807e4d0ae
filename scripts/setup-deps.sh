#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up what orvan-demo-window needs (docs/setup.md has the details):
#  1. what the system lacks, through its own package manager
#     (scripts/lib/packages.sh): on Debian the lists of scripts/packages/
#     (program.list; --web adds web.list; --tests adds tests.list,
#     desktops.list and web.list, the last two not with --lean), elsewhere
#     the needs in scripts/packages/families.list; as root, else through sudo;
#  2. GLFW 3.4 and raylib 6.0 built from the files pinned in scripts/sources.txt
#     into .deps/glfw and .deps/prefix (scripts/lib/sources.sh,
#     raylib-desktop.sh), unless ORVAN_USE_SYSTEM_RAYLIB=1;
#  3. with --web, or --tests without --lean: raylib for the browser in .deps/web.
# A stamp in each prefix makes later runs skip a build; logs are in .deps/logs/;
# the last lines name the raylib used ("setup: raylib 6.0 in <prefix>|system").
# Usage: scripts/setup-deps.sh [--web] [--tests [--lean]]   (from any folder, no stdin)
#        scripts/setup-deps.sh --download   step 2's checked files into .deps/downloads
# Its ORVAN_* variables are in docs/setup.md.
set -euo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
cd "$REPO" || exit 1

DEPS_DIR=$REPO/.deps
LOG_DIR=$DEPS_DIR/logs
BUILD_DIR=$DEPS_DIR/build
export DEBIAN_FRONTEND=noninteractive

say() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: error: %s\n' "$*" >&2; exit 1; }

# run_logged NAME CMD...: runs CMD in a subshell with output appended to
# .deps/logs/NAME.log (emptied on its first use in a run); on failure shows
# the end of that log and exits.
declare -A LOG_STARTED=()
run_logged() {
    local log=$LOG_DIR/$1.log
    [[ -n ${LOG_STARTED[$1]:-} ]] || { : >"$log"; LOG_STARTED[$1]=1; }
    shift
    printf '\n$ %s\n' "$*" >>"$log"
    if [[ ${ORVAN_SETUP_VERBOSE:-0} == 1 ]]; then ( "$@" ) </dev/null 2>&1 | tee -a "$log"
    else ( "$@" ) </dev/null >>"$log" 2>&1; fi && return 0
    printf 'setup: error: "%s" failed; last lines of %s:\n' "$*" "$log" >&2
    tail -n 40 "$log" | sed 's/^/  | /' >&2
    exit 1
}

# cmake_install NAME SRC PREFIX CMAKE_OPTION...: configures SRC in a new build
# folder .deps/build/NAME as a Release build for PREFIX (libraries in
# PREFIX/lib), builds it and installs it into a new PREFIX; logged as NAME.
cmake_install() {
    local name=$1 src=$2 prefix=$3 build=$BUILD_DIR/$1
    shift 3
    rm -rf "$build" "$prefix"
    run_logged "$name" cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "$@"
    run_logged "$name" cmake --build "$build"
    run_logged "$name" cmake --install "$build"
}

# --- main -------------------------------------------------------------------

# shellcheck source=lib/packages.sh
source "$REPO/scripts/lib/packages.sh"
# shellcheck source=lib/sources.sh
source "$REPO/scripts/lib/sources.sh"
# shellcheck source=lib/raylib-desktop.sh
source "$REPO/scripts/lib/raylib-desktop.sh"
# shellcheck source=lib/raylib-web.sh
source "$REPO/scripts/lib/raylib-web.sh"

with_tests=0 with_web=0 lean=${ORVAN_LEAN:-0} download=0
for arg in "$@"; do
    case $arg in
        --tests) with_tests=1 ;;
        --web) with_web=1 ;;
        --lean) lean=1 ;;
        --download) download=1 ;;
        *) die "usage: scripts/setup-deps.sh [--web] [--tests [--lean]] | --download" ;;
    esac
done
((!with_tests || lean)) || with_web=1
lists=(program)
((!with_web)) || lists+=(web)
((!with_tests)) || lists+=(tests)
((!with_tests || lean)) || lists+=(desktops)
mkdir -p "$LOG_DIR"
# One run at a time per checkout.
exec 9>"$DEPS_DIR/.lock" && flock 9

if ((download)); then
    for lib in $(awk '!/^#/ && NF { print $1 }' "$SOURCES_TABLE" | uniq); do
        fetch_source "$lib" && say "$lib: $SOURCE_FILE, from $SOURCE_FROM"; done
    exit 0
fi
! on_debian && ((with_web || (with_tests && !lean))) && with_web=0 &&
    say "left out on $(os_id): the build for the browser and the tests on real desktops and in browsers (Debian's packages)"
install_packages "${lists[@]}"
cmake=$(cmake --version 2>/dev/null | sed -n '1s/^cmake version //p') || cmake=
[[ $(printf '3.25\n%s\n' "$cmake" | sort -V | head -n 1) == 3.25 ]] ||
    die "CMake 3.25 or later is needed (CMakePresets.json); this system's is ${cmake:-none}: install a newer one"
setup_desktop_raylib
if ((with_web)); then setup_web_raylib; fi
