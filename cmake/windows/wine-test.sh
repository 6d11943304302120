#!/usr/bin/env bash
# Runs a Windows test program for ctest: `wine-test.sh WINE PROGRAM ARGS...`. The program's
# output goes to a file of ours and from there to ctest once the program has ended. Straight
# into ctest's pipe it could hold a test long after its end: a console host that Wine starts
# for a child of the test inherits the test's output descriptors and may outlive it, and
# ctest waits until every writer of that pipe is gone.
set -u
vystup=$(mktemp "${TMPDIR:-/tmp}/gv-wine-test.XXXXXX")
trap 'rm -f "$vystup"' EXIT
"$@" >"$vystup" 2>&1 </dev/null
kod=$?
cat "$vystup"
exit "$kod"
