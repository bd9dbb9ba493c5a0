#!/usr/bin/env bash
# ./run.sh [PROGRAM [ARGS]]: installs what is missing, builds, and runs PROGRAM
# from the build tree.  Without PROGRAM it runs the graphics editor, or lists
# the programs there are while the editor is not built.
# ./run.sh bench NAME runs the benchmark bench_NAME.
set -euo pipefail
source "$(dirname "$0")/tools/common.sh"
cd "$QV_ROOT_DIR"
BUILD_DIR="${BUILD_DIR:-build}"
qv_install_packages
qv_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The graphics editor is the default program once it is built.
if [ $# -eq 0 ] && [ -x "$BUILD_DIR/mimicraft" ]; then
  set -- mimicraft
fi
if [ $# -eq 0 ]; then
  echo "programs:"
  for p in mimicraft scrivaneeditor pictoship pictomorph statmove pictotags; do
    [ -x "$BUILD_DIR/$p" ] && echo "  ./run.sh $p [ARGS]"
  done
  for b in "$BUILD_DIR"/bench/bench_*; do
    [ -x "$b" ] && echo "  ./run.sh bench $(basename "$b" | sed 's/^bench_//')"
  done
  exit 0
fi
if [ "$1" = bench ]; then
  shift; exec "$BUILD_DIR/bench/bench_$1" "${@:2}"
fi
prog="$1"; shift
export QVROOT="${QVROOT:-$QV_ROOT_DIR/data}"
export QVAPP="${QVAPP:-$QV_ROOT_DIR/samples}"
exec "$BUILD_DIR/$prog" "$@"
