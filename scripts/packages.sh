# Installs the Debian packages that building and testing Pellorin need, and only
# those that are missing, so a second run costs a dpkg query and nothing else.
# Sourced by demo.sh, test.sh and release.sh; works as root or as a user with sudo,
# who is asked for a password only where a terminal can answer (never in CI).

pellorin_packages=(
  cmake g++ make pkg-config libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
  g++-mingw-w64-i686 wine wine32:i386 xvfb xdotool x11-utils imagemagick icoutils
  mdbtools fonts-wine
)

pellorin_as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif [ -t 0 ]; then
    sudo "$@"
  else
    sudo -n "$@"
  fi
}

# Prints the packages of the list that are not installed, one a line.
pellorin_missing_packages() {
  local package
  for package in "${pellorin_packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      echo "$package"
  done
  # Any node 18 or later with npm will do, whether Debian's or one installed by hand.
  command -v node >/dev/null || echo nodejs
  command -v npm >/dev/null || echo npm
}

pellorin_install_packages() {
  local missing
  # wine32 is an i386 package: without the architecture it always counts as missing.
  dpkg --print-foreign-architectures | grep -qx i386 || pellorin_as_root dpkg --add-architecture i386
  mapfile -t missing < <(pellorin_missing_packages)
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  pellorin_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
  pellorin_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}
