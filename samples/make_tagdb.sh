#!/bin/sh
# make_tagdb.sh [TAGDBTOOL [DIR]]: builds the seed tag database of the demo
# application from the shipped AC files (data/ac/object.ac, type.ac, xref.ac,
# domain.ac) with the test tool tagdbtool, in DIR (default: this directory,
# samples/).
#
# Domains: SHARED (the root) and USER under it.  Tags: a scalar (LEVEL1), an
# array (TEMPS, 10 elements), a message tag (MSG1), a structure (PUMP) with
# a member (PUMP.SPEED), PUMP1 and PUMP10 (neighbours of PUMP in name
# order) and a tag of the USER domain (SETPOINT).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tool=${1:-}
if [ -z "$tool" ]; then
    for t in "$repo"/build/tools/tagdbtool "$repo"/build-*/tools/tagdbtool; do
        if [ -x "$t" ]; then tool=$t; break; fi
    done
fi
if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "make_tagdb.sh: tagdbtool not found; build it (target tagdbtool) or pass its path" >&2
    exit 1
fi
QVROOT="$repo/data"
export QVROOT
unset QV6COMPAT || true
app=${2:-$here}
t() { "$tool" "$app" "$@"; }

t create
t domain SHARED
t domain USER SHARED
t type SHARED ANALOG 1 1 8
t type SHARED DIGITAL 2 2 1
t type SHARED MESSAGE 3 3 1
t type SHARED STRUCT 4 4 8
t type USER ANALOG 1 5 8
t add LEVEL1 ANALOG SHARED "descr=Tank level" default=0 perwhen=CHANGE chgbits=LOG task=SEED
t add TEMPS ANALOG SHARED dims=10 "descr=Zone temperatures" task=SEED
t add MSG1 MESSAGE SHARED msglen=80 "descr=Operator message" task=SEED
t add PUMP STRUCT SHARED flags=S "descr=Feed pump" task=SEED
t add PUMP.SPEED ANALOG SHARED flags=M "descr=Feed pump speed" task=SEED
t add PUMP1 DIGITAL SHARED "descr=Pump 1 running" task=SEED
t add PUMP10 DIGITAL SHARED "descr=Pump 10 running" task=SEED
t add SETPOINT ANALOG USER "descr=User set point" task=SEED
t list
# The lock table is run-time state of the programs, not part of the seed.
rm -f "$app"/qvcmlock.*
