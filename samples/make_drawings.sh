#!/bin/sh
# make_drawings.sh [MKSAMPLE [DIR]]: writes the demo drawings of the demo
# application with the test tool mksample into DIR (default: this
# directory, samples/), which holds the seed tag database of make_tagdb.sh
# and no cross-reference yet: run make_tagdb.sh first.
#
# SHARED: overview.g (the session the editor opens: a tank with a bar on
# LEVEL1, a pump painted by PUMP1, a message on MSG1, a chart of TEMPS[1]
# with its legend) and pumps.gp (a Bundlet of two pumps).  USER: line1.g (a
# set-point entry on SETPOINT, a bar on LEVEL1, a scripted button) and the
# script library tools.tss.  Their cross-references, display numbers and
# chart and pen rows go into the application's tables.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tool=${1:-}
if [ -z "$tool" ]; then
    for t in "$repo"/build/tools/mksample "$repo"/build-*/tools/mksample; do
        if [ -x "$t" ]; then tool=$t; break; fi
    done
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "make_drawings.sh: mksample not found; build it (target mksample) or pass its path" >&2
    exit 1
fi
app=${2:-$here}
"$tool" "$app"
