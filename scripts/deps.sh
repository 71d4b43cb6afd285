# Shared by scripts/run and scripts/test: installs the Debian packages that are missing.
# Sourced, not run.
# What building and running the program takes.
vornix_run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev libx11-dev
  libseccomp-dev libwebp-dev libheif-dev libjxl-dev liblcms2-dev fonts-ipafont-gothic
)
# What the tests, benchmarks, fuzzing and packaging add: GoogleTest and Google Benchmark, clang
# and its sanitizer runtimes, an X server to drive, the tools that make and check fixtures, the
# launcher, the metainfo, the manual page and the Debian package.
vornix_test_packages=(
  clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libacl1-dev
  xvfb xauth xdotool webp libheif-examples libjxl-tools libjpeg-turbo-progs libimage-exiftool-perl
  desktop-file-utils appstream dpkg-dev file groff-base
)

# vornix_install_missing <package...>
vornix_install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# vornix_build <build dir> [cmake options...] [-- targets...]: configures and builds (all
# targets when none are named).
vornix_build() {
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  cmake -S "$vornix_root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$dir" -j "${VORNIX_JOBS:-$(nproc)}" "${targets[@]}"
}
