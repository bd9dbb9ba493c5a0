#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   0. the house-rule scan (tools/check_rules.sh: layer includes, Qt, fuzz
#      targets resetting the test host);
#   1. the normal build (warnings as errors, as in CI) and all tests through
#      CTest;
#   1b. the Debian package of that build (cpack -G DEB), unpacked into a
#      scratch root (dpkg -x): its desktop entry validated, lintian without
#      errors, and the unpacked pictoship run without QVROOT on a copy of
#      the demo application;
#   2. the tests again under AddressSanitizer and UndefinedBehaviorSanitizer
#      (built with clang, which also builds the fuzz targets);
#   3. each fuzz target for a short bounded run over fuzz/corpus/<target>/.
# Both builds keep only line tables as debug information, and the sanitizer
# build links the libraries shared, so that the two build trees fit on a small
# disk (about 1 GB and 2 GB); stack traces still name file and line.
# Environment: BUILD_DIR (default build), QV_JOBS, QV_FUZZ_SECONDS (default 5),
# QV_STAGES (default "rules tests package sanitize fuzz").
set -uo pipefail
source "$(dirname "$0")/tools/common.sh"
cd "$QV_ROOT_DIR"

BUILD_DIR="${BUILD_DIR:-build}"
STAGES="${QV_STAGES:-rules tests package sanitize fuzz}"
FUZZ_SECONDS="${QV_FUZZ_SECONDS:-5}"
passed=0; failed=0

qv_install_packages || { echo "0 passed, 1 failed"; exit 1; }

# run_ctest DIR: runs CTest (its output shown as it comes) and adds its
# counts to the totals; a run that ends without a summary counts as one failure.
run_ctest() {
  local log rc line
  log=$(mktemp)
  ctest --test-dir "$1" -j "$QV_JOBS" --output-on-failure --timeout 300 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)
  if [ -n "$line" ]; then
    local f t
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    passed=$((passed + t - f)); failed=$((failed + f))
    [ "$f" -eq 0 ] && [ $rc -ne 0 ] && failed=$((failed + 1))
  elif [ $rc -ne 0 ] || ! grep -q 'No tests were found' "$log"; then
    failed=$((failed + 1))
  fi
  rm -f "$log"
  return $rc
}

status=0
if [[ " $STAGES " == *" rules "* ]]; then
  echo "== house rules"
  if tools/check_rules.sh "$QV_ROOT_DIR"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); status=1
  fi
fi

if [[ " $STAGES " == *" tests "* ]]; then
  echo "== build ($BUILD_DIR)"
  if qv_build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WERROR=ON -DQV_LINE_DEBUG=ON; then
    echo "== tests"
    run_ctest "$BUILD_DIR" || status=1
  else
    echo "build failed"; failed=$((failed + 1)); status=1
  fi
fi

# package_check BUILD: the package stage (above); 0 when every step passed.
package_check() {
  local work deb rc=0
  work=$(mktemp -d)
  if ! (cd "$1" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"; rm -rf "$work"; return 1
  fi
  deb=$(ls "$work"/out/quarvane_*.deb)
  echo "package: $(basename "$deb")"
  dpkg -x "$deb" "$work/root" || rc=1
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/root/usr/share/applications/mimicraft.desktop" || rc=1
  else
    echo "desktop-file-validate is not installed: desktop entry not checked"
  fi
  if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { echo "lintian reports errors"; rc=1; }
    grep -v 'running with root privileges' "$work/lintian.log" || true
  else
    echo "lintian is not installed: package not checked"
  fi
  cp -r samples "$work/demo"
  if env -i PATH=/usr/bin:/bin HOME="$work" "$work/root/opt/quarvane/bin/pictoship" -A"$work/demo" \
       >"$work/pictoship.log" 2>&1 && [ -f "$work/demo/shared/drw/overview.gx" ]; then
    echo "package: pictoship from the unpacked root exported the demo"
  else
    echo "package: pictoship from the unpacked root failed:"; cat "$work/pictoship.log"; rc=1
  fi
  rm -rf "$work"
  return $rc
}

if [[ " $STAGES " == *" package "* ]]; then
  echo "== package ($BUILD_DIR)"
  if package_check "$BUILD_DIR"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1)); status=1
  fi
fi

if [[ " $STAGES " == *" sanitize "* ]]; then
  san_dir="$BUILD_DIR-san"
  cc=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
  fuzz=OFF
  if command -v clang++ >/dev/null; then
    cc=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); fuzz=ON
  fi
  echo "== sanitizer build ($san_dir)"
  if qv_build "$san_dir" -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_LINE_DEBUG=ON -DQV_SHARED_LIBS=ON -DQV_SANITIZE=ON -DQV_FUZZ=$fuzz "${cc[@]}"; then
    echo "== tests under ASan+UBSan"
    # The leak checker does not follow the dynamic thread-local blocks of
    # libraries Qt loads at run time (print and platform plugins): with its
    # interception of __tls_get_addr it read a stale block and crashed at
    # exit, after a passing test.
    ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$san_dir" || status=1
  else
    echo "sanitizer build failed"; failed=$((failed + 1)); status=1
  fi

  if [[ " $STAGES " == *" fuzz "* ]] && [ "$fuzz" = ON ]; then
    echo "== fuzz targets (${FUZZ_SECONDS}s each)"
    for t in "$san_dir"/fuzz/fuzz_*; do
      [ -x "$t" ] || continue
      name=$(basename "$t"); name=${name#fuzz_}
      corpus="fuzz/corpus/$name"; mkdir -p "$corpus"
      work=$(mktemp -d)
      if "$t" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
              -artifact_prefix="$work/" "$work" "$corpus" >"$work/log" 2>&1; then
        echo "fuzz $name: ok"; passed=$((passed + 1))
      else
        echo "fuzz $name: FAILED"; tail -n 40 "$work/log"; failed=$((failed + 1)); status=1
      fi
      rm -rf "$work"
    done
  fi
fi

echo "$passed passed, $failed failed"
[ $status -eq 0 ] && [ $failed -eq 0 ]
