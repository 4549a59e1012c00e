#!/bin/bash
# Builds Pellorin natively and for 32-bit Windows and runs every test: the
# portable libraries' and the readers' tests (ctest, native), the fuzz targets
# for a bounded time when they exist, and the Wine tests that drive the real
# Pellorin.exe (ctest, cross build) on a private virtual display. Installs what
# is missing first. Exits non-zero when any part failed, after running them all.
set -euo pipefail
pellorin_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$pellorin_root/scripts/packages.sh"
source "$pellorin_root/scripts/wine.sh"
source "$pellorin_root/scripts/build.sh"

failed=()
pellorin_install_packages

if pellorin_build_native; then
  echo "test: native tests"
  ctest --test-dir "$pellorin_native_build" --output-on-failure -j "$pellorin_jobs" ||
    failed+=("native tests")
else
  failed+=("native build")
fi

# The reader's and the whole compaction's fuzz targets, for the same bounded time each.
fuzz_seconds=30
if [ -f "$pellorin_root/jet/fuzz/run.sh" ]; then
  for fuzz_target in open_fuzzer compact_fuzzer; do
    echo "test: fuzzing with $fuzz_target for ${fuzz_seconds}s"
    fuzz_log="$pellorin_native_build/$fuzz_target.log"
    if PELLORIN_BUILD="$pellorin_build_prefix" sh "$pellorin_root/jet/fuzz/run.sh" "$fuzz_seconds" "$fuzz_target" >"$fuzz_log" 2>&1; then
      grep -E '^Done [0-9]+ runs' "$fuzz_log" || true
    else
      tail -n 40 "$fuzz_log"
      failed+=("fuzzing ($fuzz_target)")
    fi
  done
fi

if pellorin_build_win; then
  # Always a display of our own: a desktop's window manager would move windows
  # and take the focus, which the Wine tests check.
  pellorin_start_xvfb
  pellorin_use_prefix "$pellorin_win_build"
  echo "test: Wine tests (screenshots in $pellorin_win_build/screenshots)"
  ctest --test-dir "$pellorin_win_build" --output-on-failure || failed+=("Wine tests")
else
  failed+=("Windows build")
fi

# On success the runners' own summaries close the output.
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
