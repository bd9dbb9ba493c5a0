#!/usr/bin/env bash
# ./run.sh [PROGRAM [ARGS]]: installs what is missing, builds, lays out the
# installation root BUILD/root (cmake --install: the shipped data and the
# programs started by path, bin/qvsplash, bin/scrivaneeditor ...), and runs
# PROGRAM from the build tree with QVROOT set to that root (unless QVROOT is
# set) and QVAPP to samples/ (unless set).  Without PROGRAM it runs the
# graphics editor on the demo drawing ("mimicraft -NSHARED overview.g"), or
# lists the programs there are while it is not built.
# PROGRAM may name a test tool as tools/NAME.
# ./run.sh bench NAME runs the benchmark bench_NAME.
set -euo pipefail
# The windowed programs (the default session included) need a display: say
# so in one line before anything is built, instead of Qt's abort.
case "${1:-mimicraft}" in
  mimicraft|scrivaneeditor)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
      echo "run.sh: ${1:-mimicraft} needs a display (DISPLAY or WAYLAND_DISPLAY); without one run it as \"xvfb-run -a $0${*:+ $*}\"" >&2
      exit 1
    fi;;
esac
source "$(dirname "$0")/tools/common.sh"
cd "$QV_ROOT_DIR"
BUILD_DIR="${BUILD_DIR:-build}"
qv_install_packages
qv_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# The graphics editor is the default program once it is built: the demo
# session opens overview.g of the domain SHARED (a new drawing of that name
# while the demo application has none yet).
demo=0
if [ $# -eq 0 ] && [ -x "$BUILD_DIR/mimicraft" ]; then
  set -- mimicraft -NSHARED overview.g
  demo=1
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
install_root="$(cd "$BUILD_DIR" && pwd)/root"
cmake --install "$BUILD_DIR" --prefix "$install_root" >/dev/null
export QVROOT="${QVROOT:-$install_root}"
export QVAPP="${QVAPP:-$QV_ROOT_DIR/samples}"
if [ "$demo" = 1 ]; then
  # The drawing directories of the demo application's domains.
  mkdir -p "$QVAPP/shared/drw" "$QVAPP/user/drw"
fi
exec "$BUILD_DIR/$prog" "$@"
