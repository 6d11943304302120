#!/usr/bin/env bash
# Runs the browser tests against a build folder's demo layout:
#   tests/browser/run.sh BUILD_DIR
# BUILD_DIR/demo must hold the built demo (target demo); screenshots go to
# $GREVANOR3D_ARTIFACT_DIR, by default BUILD_DIR/artifacts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ne 1 ]; then
  echo "použitie: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
for d in "$here/node_modules/playwright-core" "$here/../../demo/viewer/node_modules/sql.js"; do
  if [ ! -d "$d" ]; then
    echo "chýba $d — spusti scripts/install-npm" >&2
    exit 1
  fi
done
export GREVANOR3D_DEMO_DIR="$build/demo"
export GREVANOR3D_ARTIFACT_DIR="${GREVANOR3D_ARTIFACT_DIR:-$build/artifacts}"
cd "$here"
exec node --test "$here"/*.test.mjs
