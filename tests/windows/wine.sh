#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program of the windows preset under Wine, its exit status
# passed on: wine.sh PROGRAM ARGUMENT... (ORVAN_WINE, ORVAN_WINESERVER: Wine's
# loader and server; ORVAN_WINEPREFIX: the build's own Wine prefix).
#   - The prefix is made on first use (about 6 s), its output in PREFIX.log.
#   - One wineserver is kept running between programs: without it Wine tears
#     its services down after each program and starts them again for the next,
#     about 2.5 s a program. It runs detached, its output away from the
#     caller's pipes (ctest waits for those to close), and ends 60 s after its
#     last program, or at once with `wine.sh --stop` (the tests' last step).
set -euo pipefail
export WINEPREFIX=${ORVAN_WINEPREFIX:?} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ "${1:-}" = --stop ]; then
    "${ORVAN_WINESERVER:?}" -k 2>/dev/null || true
    "$ORVAN_WINESERVER" -w 2>/dev/null || true
    # Debian's wineserver leaves its socket's folder, TMPDIR/wine-XXXXXX/server-DEV-INODE (of the prefix).
    [ -d "$WINEPREFIX" ] || exit 0
    server=$(stat -c 'server-%D-' "$WINEPREFIX")$(printf '%x' "$(stat -c %i "$WINEPREFIX")")
    for dir in "${TMPDIR:-/tmp}"/wine-*/"$server"; do
        [ ! -d "$dir" ] || { rm -rf "$dir" && rmdir "${dir%/*}" 2>/dev/null || true; }
    done
    exit 0
fi
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9
# The server first (it puts itself in the background; a second one for the
# same prefix exits at once, with status 2), then, where the server is new,
# Wine's own services, which would otherwise start with the program and hold
# the caller's output open as long as they run: the prefix made (wineboot
# --init) or started (wineboot) with the output going to the log.
status=0
setsid "${ORVAN_WINESERVER:?}" -p60 </dev/null >>"$WINEPREFIX.log" 2>&1 9>&- || status=$?
boot=
[ -f "$WINEPREFIX/system.reg" ] || boot=--init
if [ -n "$boot" ] || [ "$status" = 0 ]; then
    "${ORVAN_WINE:?}" wineboot $boot </dev/null >>"$WINEPREFIX.log" 2>&1 9>&- ||
        { echo "wine.sh: wineboot $boot failed in $WINEPREFIX:" >&2; tail -n 20 "$WINEPREFIX.log" >&2; exit 1; }
fi
exec 9>&-
exec "$ORVAN_WINE" "$@"
