#!/bin/bash
# Kills `jettool compact` at random moments of its run, again and again, and
# checks after each kill what the run promises: the source as it was, the target
# either as it was before the run or the whole compacted copy, at most the one
# partial copy beside it and nothing else new, and a next run that completes
# and leaves no partial copy. Prints the count of kills by outcome; exits 1 when
# any kill broke a promise. Takes minutes: run by hand, not by scripts/test.sh.
# Usage: kill_engine.sh JETTOOL DATABASE [KILLS] [FOLDER]
#   DATABASE: one large enough that a compaction takes seconds (jettool generate).
set -euo pipefail
jettool=$1 database=$2 kills=${3:-200}
work=${4:-$(mktemp -d)}
mkdir -p "$work"
src=$work/source.mdb dst=$work/target.mdb partial=$work/target.mdb.pellorin-partial
earlier=$work/earlier.mdb expected=$work/expected.mdb
cp "$database" "$src"
printf 'the target an earlier run left\n' >"$earlier"

start=$(date +%s%N)
"$jettool" compact "$src" "$expected" >/dev/null
duration_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "kill_engine: one compaction takes ${duration_ms} ms; killing $kills runs at random moments"
source_sum=$(cksum <"$src")

declare -A outcomes=()
broken=0
for ((i = 1; i <= kills; i++)); do
  cp "$earlier" "$dst"
  # A moment from the start to a little past the usual end of the run.
  delay_ms=$(( RANDOM * RANDOM % (duration_ms * 11 / 10 + 1) ))
  "$jettool" compact --force "$src" "$dst" >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  if cmp -s "$dst" "$earlier"; then target=unchanged
  elif cmp -s "$dst" "$expected"; then target=compacted
  else target=BROKEN; fi
  left=partial-none
  [ -e "$partial" ] && left=partial-left
  others=$(find "$work" -mindepth 1 -maxdepth 1 ! -name source.mdb ! -name target.mdb \
    ! -name target.mdb.pellorin-partial ! -name earlier.mdb ! -name expected.mdb | wc -l)
  next=completes
  if ! "$jettool" compact --force "$src" "$dst" >/dev/null 2>&1 || ! cmp -s "$dst" "$expected" || [ -e "$partial" ]; then
    next=NEXT-RUN-FAILED
  fi
  [ "$(cksum <"$src")" = "$source_sum" ] || target="$target,SOURCE-CHANGED"
  [ "$others" -eq 0 ] || left="$left,OTHER-FILES-LEFT"
  outcome="target $target, $left, next run $next"
  outcomes[$outcome]=$(( ${outcomes[$outcome]:-0} + 1 ))
  case $outcome in *BROKEN*|*FAILED*|*CHANGED*|*OTHER*) broken=$((broken + 1)) ;; esac
done

echo "kill_engine: $kills kills by outcome:"
for outcome in "${!outcomes[@]}"; do printf '  %4d  %s\n' "${outcomes[$outcome]}" "$outcome"; done | sort -rn
rm -rf "$work"
[ "$broken" -eq 0 ]
