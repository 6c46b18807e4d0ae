#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up, runs every test in every build CI checks, then the other
# checks (docs/testing.md). The builds: CMakePresets.json's workflow presets
# with a test preset, of this machine's architecture (ORVAN_ARCH, which the
# presets' conditions read). The checks: lint, package, memcheck, fuzz, soak,
# families (this script as Fedora: tests/setup/) and fresh (scripts/fresh-machine.sh for each word
# of ORVAN_FRESH_MACHINES, by default FRESH_MACHINES below).
#
# usage: scripts/test.sh [--lean] [NAME...]
#   No NAME: every build and check; else those named, in order. --lean (or
#   ORVAN_LEAN=1): no tests on real desktops or in browsers, nor their set-up.
#   Not on Debian, no NAME means the default build, lean; what needs Debian is
#   skipped, a line each saying why.
#
# A build's tests count from ctest's JUnit report (build/NAME/junit.xml; all
# but "run" fail; output in build/NAME/workflow.log), a check by its exit
# status. The last line is always "tests: N passed, M failed" (also in
# build/test-results.json), the exit status 0 only if nothing failed.
set -uo pipefail
# shellcheck source=lib/common.sh
source "$(dirname "$0")/lib/common.sh"
# shellcheck source=lib/packages.sh
source "$REPO/scripts/lib/packages.sh"
cd "$REPO" || exit 1
ORVAN_ARCH=$(dpkg --print-architecture 2>/dev/null || uname -m | sed 's/x86_64/amd64/; s/aarch64/arm64/')
export ORVAN_ARCH ORVAN_LEAN=${ORVAN_LEAN:-0}
[ "${1:-}" != --lean ] || { ORVAN_LEAN=1; shift; }
passed=0 failed=0
finish() {
    mkdir -p build && printf '{"passed": %d, "failed": %d}\n' "$passed" "$failed" >build/test-results.json
    echo "tests: $passed passed, $failed failed"
    exit $((failed > 0))
}

# The fresh machines, [OPTION:]SUITE:MODE[:LOCALE][/NAME,...]: each runs this
# script (with the NAMEs, else in full) where it shows something the host does not.
#  - Debian 12 as a user in German, raylib from ORVAN_SOURCES: the set-up from
#    nothing through sudo, and what runs as that user (windows, desktops,
#    browsers, packages); its compilers are the host's, so no other build.
#  - Debian 13 as root: everything, on the next release's compilers and desktops.
#  - Debian unstable as root, what rolling distributions run: the default build
#    with real windows and desktops, the families check as Fedora on that stack,
#    the page built by its emscripten in both browsers, and its clang-tidy.
FRESH_MACHINES="--local-sources:bookworm:user:de_DE.UTF-8/default,web,package trixie:root
    unstable:root/default,web,families,lint"
names=("$@")
if ! on_debian && [ $# -eq 0 ]; then
    ORVAN_LEAN=1 names=(default)
    while IFS='|' read -r what why; do echo "== skipped on $(os_id): $what: $why"; done <<'EOF'
package|the .deb packages and lintian are Debian's
fresh|the fresh machines are Debian systems made from a Debian archive
aarch64|the cross compiler and qemu-aarch64 come from Debian's lists
web|the build for the browser needs Debian's emscripten
the desktops and browsers|their packages are in Debian's lists only
clang-v3, gcc-O0-v3, clang-O0, asan, lint, memcheck, fuzz, soak|their compilers and tools are in Debian's lists only, so far
families|it simulates this kind of system on Debian
EOF
fi
setup=(--tests)
[ ${#names[@]} -gt 0 ] && [[ " ${names[*]} " != *" web "* ]] || setup+=(--web)
scripts/setup-deps.sh "${setup[@]}" || { echo "test: the set-up failed (see its message above)"; failed=1; finish; }
[ "$ORVAN_LEAN" != 1 ] || echo "== lean: the tests on real desktops and in browsers are left out"

# The builds: workflow presets that have a test preset; those of this machine.
names_of() { sed -n 's/^  "\([^"]*\)".*/\1/p'; }  # the names `cmake --list-presets` and the like print
mapfile -t builds < <(cmake --workflow --list-presets | names_of | grep -Fxf <(ctest --list-presets | names_of))
mapfile -t here < <(printf '%s\n' "${builds[@]}" | grep -Fxf <(cmake --list-presets | names_of))
checks=(lint package memcheck fuzz soak families fresh)
[ ${#names[@]} -gt 0 ] || names=("${here[@]}" "${checks[@]}")
for name in "${names[@]}"; do
    [[ " ${builds[*]} ${checks[*]} " == *" $name "* ]] && continue
    echo "usage: scripts/test.sh [--lean] [NAME...]: no preset or check named '$name'"
    failed=1 && finish
done

junit_counts() {  # FILE: "PASSED FAILED" from ctest's JUnit report; names each test that did not pass
    python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as ET
cases = list(ET.parse(sys.argv[1]).iter("testcase"))
bad = [c for c in cases if c.get("status") != "run"]
sys.stderr.writelines(f"FAIL {c.get('name')} ({c.get('status')})\n" for c in bad)
print(len(cases) - len(bad), len(bad))
EOF
}
check() {  # COMMAND...: a check, counted by its exit status
    local started=$SECONDS
    echo "== $*"
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    echo "   $*: $((SECONDS - started)) s"
}
build() {  # NAME: a workflow preset, counted by its tests (one failure if it does not configure or build)
    local name=$1 started=$SECONDS log=build/$1/workflow.log junit=build/$1/junit.xml status p f
    echo "== $name"
    mkdir -p "build/$name" && rm -f "$junit"
    cmake --workflow --preset "$name" 2>&1 | tee "$log" |
        grep -E "tests passed|Failed|\*\*\*|^FAIL |\[  FAILED  \]|^ +cycle [0-9]+:"
    status=${PIPESTATUS[0]}
    if [ -f "$junit" ] && read -r p f < <(junit_counts "$junit"); then
        [ "$status" -eq 0 ] || [ "$f" -gt 0 ] || { echo "FAIL $name: ctest exit status $status"; f=1; }
    else
        grep -E -A5 'error|Error' "$log" | head -n 60
        echo "FAIL $name: configure or build (exit status $status, see $log)"
        p=0 f=1
    fi
    passed=$((passed + p)) failed=$((failed + f))
    echo "   $name: $((SECONDS - started)) s"
}

for name in "${names[@]}"; do
    case $name in
        lint) check scripts/lint.sh ;;
        package) check /usr/bin/python3 -m pytest --basetemp=build/pytest-package tests/package ;;
        memcheck) check scripts/memcheck.sh ;;
        fuzz) check scripts/fuzz.sh 60 ;;
        soak) check scripts/bench.sh soak 60 20 ;;
        families)
            [ ! -e /etc/orvan-fresh-machine ] || [ $# -gt 0 ] ||
                { echo "== families: simulated on the host, and on a fresh machine only where named"; continue; }
            check /usr/bin/python3 -m pytest --basetemp=build/pytest-families tests/setup/test_setup.py -k builds_raylib ;;
        fresh)
            [ ! -e /etc/orvan-fresh-machine ] || { echo "== a fresh machine starts no other"; continue; }
            # shellcheck disable=SC2086 # SUITE MODE LOCALE split at the colons, the names of /NAME,... at the commas
            for machine in ${ORVAN_FRESH_MACHINES-$FRESH_MACHINES}; do
                words=${machine%%/*} vars=()
                [[ $machine != */* ]] || vars=(ORVAN_FRESH_TESTS="$(tr , ' ' <<<"${machine#*/}")")
                check env "${vars[@]}" scripts/fresh-machine.sh ${words//:/ }
            done ;;
        *) build "$name" ;;
    esac
done
finish
