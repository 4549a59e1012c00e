#!/bin/sh
# Builds the engine's fuzz targets and runs TARGET (open_fuzzer, the default, or
# compact_fuzzer) for DURATION seconds (default 60), seeded with the real Jet files
# beside the repository. Exits non-zero when the fuzzer finds a crash, a sanitizer
# report, a leak, a timeout or an out-of-memory; the reproducer is left in the fuzz
# build's findings/TARGET/. The build folder follows PELLORIN_BUILD as the other
# builds do: $PELLORIN_BUILD-fuzz, else build-fuzz/.
set -eu
DURATION=${1:-60}
TARGET=${2:-open_fuzzer}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
BUILD="${PELLORIN_BUILD:-$ROOT/build}-fuzz"
FIXTURES="$ROOT/../shared/fixtures/jet"

cmake -S "$HERE" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j 8 --target "$TARGET" >/dev/null

CORPUS="$BUILD/corpus/$TARGET"
FINDINGS="$BUILD/findings/$TARGET"
mkdir -p "$CORPUS" "$FINDINGS"
if [ -d "$FIXTURES" ]; then
  find "$FIXTURES" -name '*.mdb' -size -400k -exec cp {} "$CORPUS/" \;
else
  echo "no fixtures at $FIXTURES: fuzzing from an empty corpus"
fi

# -max_len covers the seeds; -rss_limit_mb and -timeout turn runaway allocations
# and hangs into findings.
# The suite fuzzes from a fixed seed, so that a run that passed passes again and a
# finding shows up as a change, not as chance; FUZZ_SEED=0 lets libFuzzer pick one
# for exploring by hand.
exec "$BUILD/$TARGET" "$CORPUS" -seed="${FUZZ_SEED:-1}" -max_total_time="$DURATION" -max_len=409600 \
  -rss_limit_mb=1024 -timeout=10 -artifact_prefix="$FINDINGS/" -print_final_stats=1
