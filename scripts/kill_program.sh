#!/bin/bash
# Kills Pellorin.exe under Wine at random moments of runs on DATABASE, then runs
# it again, and counts what each kill left (tests/wine/kill_test.cc). Takes
# minutes: run by hand after a Windows build, not by scripts/test.sh.
# Usage: kill_program.sh DATABASE [KILLS]
#   DATABASE: one large enough that a run takes seconds (jettool generate).
set -euo pipefail
pellorin_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$pellorin_root/scripts/wine.sh"
source "$pellorin_root/scripts/build.sh"
database=$(readlink -f "$1") kills=${2:-50}
pellorin_start_xvfb
pellorin_use_prefix "$pellorin_win_build"
windows_database=$(printf 'Z:%s' "$database" | tr / '\\')
sh "$pellorin_root/tests/wine/run_wine_tests.sh" "$pellorin_win_build/tests/wine/wine_tests.exe" \
  "$pellorin_win_build/app/Pellorin.exe" "" "$(readlink -f "$pellorin_root/../shared/fixtures/jet")" \
  "$pellorin_win_build/kill-screenshots" \
  --gtest_filter='KillTest.*' "--kill-runs=$kills" "--kill-database=$windows_database"
