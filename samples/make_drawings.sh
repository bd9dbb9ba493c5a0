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
# chart and pen rows go into the application's tables.  SHARED also holds
# symbols.g, the symbol library of overview.g's SYMBOL.  The window
# configuration table (gwindow) gets the windows MAIN and POPUP of each
# domain (with the test tool tablefill, found beside mksample), which
# Window Setup, Window Size/Position and View/Actual Size choose from.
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
fill=$(dirname "$tool")/tablefill
if [ ! -x "$fill" ]; then
    echo "make_drawings.sh: $fill not found; build it (target tablefill)" >&2
    exit 1
fi
csv=$(mktemp)
trap 'rm -f "$csv"' EXIT
cat >"$csv" <<'EOF'
DOMAIN,WINNAM,WIDTH,HEIGHT,XPOS,YPOS,TITLE,SIZEBORD,MAXBUT,SYSMENU,CLIP
SHARED,MAIN,640,480,0,0,YES,YES,YES,YES,NO
SHARED,POPUP,320,240,160,120,YES,NO,NO,YES,NO
USER,MAIN,640,480,0,0,YES,YES,YES,YES,NO
USER,POPUP,320,240,160,120,YES,NO,NO,YES,NO
EOF
QVROOT="$repo/data" "$fill" "$repo/data" "$app" graph.ac window "$csv"
