#!/usr/bin/env bash
# check_rules.sh [ROOT]: scans the source tree for breaches of the house
# rules that a scan can see, prints one line per breach (file:line: what)
# and exits 1 when there is any, 0 when there is none.
#   - layers: a file of a layer includes only its own layer and the layers
#     below it (the link order of CMakeLists.txt); no library or program
#     file includes tests/, fuzz/ or bench/;
#   - the editor's rooms (src/drafon): core below ui below dialogs below
#     shell; a room includes only its own and those below it;
#   - Qt: Qt headers only in platform/gdi, platform/gui, platform/automation,
#     the GUI programs, the outside tools with a window, their tests, and
#     the fuzz targets and benchmarks of those places;
#     Qt is found as REQUIRED;
#   - fuzz targets: every fuzz/*.cpp over the library resets the recording
#     test host for each input (a growing call log slows the run and stops
#     leak checks).
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 1
breaches=0

breach() {
  echo "$1"
  breaches=$((breaches + 1))
}

# What each layer may include: itself and everything it links (transitively).
declare -A may=(
  [platform/os]="platform/os"
  [base]="base platform/os"
  [platform/dbf]="platform/dbf platform/os"
  [cfgdb]="cfgdb base platform/dbf platform/os"
  [outside/qvkernel]="outside/qvkernel base platform/os"
  [outside/kvbasic]="outside/kvbasic base platform/os"
  [platform/gdi]="platform/gdi base platform/os"
  [platform/gui]="platform/gui platform/gdi base platform/os"
  [graphics]="graphics cfgdb outside/qvkernel platform/gdi platform/gui base platform/dbf platform/os"
  [anim]="anim graphics cfgdb outside/qvkernel platform/gdi platform/gui base platform/dbf platform/os"
  [script]="script anim outside/kvbasic graphics cfgdb outside/qvkernel platform/gdi platform/gui base platform/dbf platform/os"
)
libraries="platform/os base platform/dbf cfgdb outside/qvkernel outside/kvbasic platform/gdi platform/gui graphics anim script"
# Programs link every library; tests, fuzz targets and benchmarks may include anything.
programs="platform/automation utilities src scripteditor outside/tools"
above_all="tests fuzz bench"

# Every quoted include with a directory in a library or program file, checked
# against what the file's layer may include (one grep, one awk: fast).
scan_layers() {
  local dirs=() d
  for d in $libraries $programs; do [ -d "$d" ] && dirs+=("$d"); done
  [ ${#dirs[@]} -gt 0 ] || return 0
  local table=""
  for d in "${!may[@]}"; do table+="$d=${may[$d]};"; done
  grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' \
       --include='*.cpp' --include='*.h' --include='*.c' "${dirs[@]}" |
    awk -v layers="$libraries $programs $above_all" -v table="$table" '
      BEGIN {
        nl = split(layers, order, " ")
        nt = split(table, rows, ";")
        for (i = 1; i <= nt; i++) {
          if (rows[i] == "") continue
          split(rows[i], kv, "=")
          allowed[kv[1]] = " " kv[2] " "
        }
      }
      function layer_of(p,   i) {
        for (i = 1; i <= nl; i++)
          if (order[i] != "" && index(p, order[i] "/") == 1) return order[i]
        return ""
      }
      {
        f = $0; sub(/:.*/, "", f)
        rest = substr($0, length(f) + 2)
        line = rest; sub(/:.*/, "", line)
        inc = rest; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
        from = layer_of(f); to = layer_of(inc)
        if (from == "" || to == "") next
        ok = (from in allowed) ? index(allowed[from], " " to " ") > 0 \
                               : (to != "tests" && to != "fuzz" && to != "bench")
        if (!ok) printf "%s:%s: includes %s (layer %s above %s)\n", f, line, inc, to, from
      }'
}
while IFS= read -r l; do breach "$l"; done < <(scan_layers)

# The editor's rooms, in link order from the bottom: what each may include
# of src/drafon.  The dialogs still include shell headers (the menu items
# they mark, the undo list, the selection, the drawing windows and views,
# the tag-edit window, the command table): until those move below them or
# register, dialogs may include shell.
declare -A room_may=(
  [core]="core"
  [ui]="ui core"
  [dialogs]="dialogs ui core shell"
  [shell]="shell dialogs ui core"
)
scan_rooms() {
  [ -d src/drafon ] || return 0
  local room
  for room in "${!room_may[@]}"; do
    [ -d "src/drafon/$room" ] || continue
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"src/drafon/' \
         --include='*.cpp' --include='*.h' "src/drafon/$room" |
      awk -v room="$room" -v may=" ${room_may[$room]} " '{
        inc = $0; sub(/^[^"]*"src\/drafon\//, "", inc); sub(/".*/, "", inc)
        to = inc; sub(/\/.*/, "", to)
        if (inc !~ /\//) to = ""   # src/drafon/main.cpp and the like: not a room
        if (to != "" && index(may, " " to " ") == 0) {
          f = $0; sub(/:[0-9]+:.*/, "", f)
          line = $0; sub(/^[^:]*:/, "", line); sub(/:.*/, "", line)
          printf "%s:%s: includes src/drafon/%s (room %s above %s)\n", f, line, inc, to, room
        }
      }'
  done
}
while IFS= read -r l; do breach "$l"; done < <(scan_rooms)
# The core holds the editor's state only: no Qt.
if [ -d src/drafon/core ]; then
  while IFS= read -r l; do breach "$l: Qt in the editor's core"; done < <(
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' --include='*.cpp' --include='*.h' src/drafon/core)
fi

# ---- Qt ----
qt_dirs="platform/gdi platform/gui platform/automation src/drafon scripteditor
         outside/tools/qvtagdef outside/tools/qvtagdict outside/tools/qvadmin
         outside/tools/qvsplash"
qt_allowed() {
  local d
  for d in $qt_dirs; do
    case "$1" in "$d"/* | tests/"$d"/*) return 0 ;; esac
  done
  # The acceptance suite drives the GUI programs' widgets and compares
  # their pictures.
  case "$1" in tests/acceptance/*) return 0 ;; esac
  # The file the stand-ins with a window share.
  case "$1" in outside/tools/server_window.cpp | outside/tools/server_window.h) return 0 ;; esac
  # A fuzz target or benchmark of one of those places may use Qt too.
  case "$1" in
    fuzz/* | bench/*)
      grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(platform/(gdi|gui|automation)|scripteditor)/' "$1" && return 0 ;;
  esac
  return 1
}
while IFS= read -r hit; do
  f="${hit%%:*}"
  qt_allowed "$f" || breach "$hit: Qt outside the places that may use it"
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q[A-Za-z]*(/|>)' \
           --include='*.cpp' --include='*.h' --include='*.c' --exclude-dir='build*' \
           --exclude-dir=.git . 2>/dev/null |
         sed 's|^\./||' | grep -vE '^(build[^/]*|\.git)/')
if ! grep -qE 'find_package\(Qt6\b[^)]*\bREQUIRED\b' CMakeLists.txt; then
  breach "CMakeLists.txt: Qt6 is not found as REQUIRED"
fi
while IFS= read -r hit; do
  echo "$hit" | grep -q 'REQUIRED' || breach "$hit: Qt found without REQUIRED"
done < <(grep -rnE 'find_package\(Qt[56]' --include=CMakeLists.txt --include='*.cmake' \
           --exclude-dir='build*' --exclude-dir=.git . |
         sed 's|^\./||' | grep -vE '^(build[^/]*|\.git)/')

# ---- fuzz targets ----
for f in fuzz/*.cpp; do
  [ -f "$f" ] || continue
  # Only targets over the library use the host (the automation link's do not).
  grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(base|cfgdb|graphics|anim|script|outside|platform/(os|dbf|gdi|gui))/' "$f" || continue
  grep -q 'testhost_reset();' "$f" || breach "$f: the target does not reset the test host per input"
done

if [ $breaches -gt 0 ]; then
  echo "house rules: $breaches breach(es)"
  exit 1
fi
echo "house rules: ok"
