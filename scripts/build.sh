# The two builds of the tree, each in its own folder: native (every portable
# library with its tests) and cross (Pellorin.exe, the Windows jettool and the
# Wine test driver, made by mingw-w64 for 32-bit Windows).
# Sourced by demo.sh and test.sh, after pellorin_root is set.

# Build folders sit in the tree unless PELLORIN_BUILD names a prefix for them,
# for work trees that several people build at once.
pellorin_build_prefix=${PELLORIN_BUILD:-$pellorin_root/build}
pellorin_native_build=$pellorin_build_prefix-native
pellorin_win_build=$pellorin_build_prefix-win
pellorin_jobs=$(nproc)
[ "$pellorin_jobs" -gt 8 ] && pellorin_jobs=8

pellorin_configure_quietly() {
  local log
  log=$(cmake "$@" 2>&1) || { echo "$log" >&2; return 1; }
}

pellorin_build_native() {
  echo "build: native ($pellorin_native_build)"
  pellorin_configure_quietly -S "$pellorin_root" -B "$pellorin_native_build"
  cmake --build "$pellorin_native_build" -j "$pellorin_jobs" >/dev/null
}

pellorin_build_win() {
  echo "build: 32-bit Windows ($pellorin_win_build)"
  pellorin_configure_quietly -S "$pellorin_root" -B "$pellorin_win_build" \
    -DCMAKE_TOOLCHAIN_FILE="$pellorin_root/cmake/mingw-i686.cmake"
  cmake --build "$pellorin_win_build" -j "$pellorin_jobs" >/dev/null
}
