# Shared by scripts/run and scripts/test: the Debian packages Kestory needs, and their install.
# shellcheck shell=bash

KESTORY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Building the programs.
KESTORY_BUILD_PACKAGES=(cmake g++ ninja-build pkg-config libgtest-dev libbenchmark-dev
  libblkid-dev libudev-dev libpugixml-dev qt6-base-dev libpng-dev libjpeg62-turbo-dev
  libgif-dev zlib1g-dev)
# Making test images and checking against independent tools; clang for the fuzzers.
KESTORY_TEST_PACKAGES=(mtools dosfstools ntfs-3g sleuthkit fdisk gdisk
  binutils-mingw-w64-x86-64 attr e2fsprogs imagemagick clang libclang-rt-14-dev xvfb
  # The carving corpus (tests/fixtures/fixture_corpus.sh): real files made by the programs users
  # make them with: EXIF thumbnails (exiftool), HEIC (heif-enc), Office and OpenDocument files and
  # PDF (LibreOffice without its GUI, driven over UNO by python3-uno), ZIP, 7z and ARJ archives;
  # qpdf checks the PDF with an incremental update, openssl makes repeatable random bytes.
  libimage-exiftool-perl libheif-examples libreoffice-writer-nogui libreoffice-calc-nogui
  libreoffice-impress-nogui python3-uno zip unzip 7zip arj qpdf openssl
  # A locale with a decimal comma, for the size texts' locale test (made by kestory_ensure_locale).
  locales
  # The carvers the content scan is compared with (bench/smart_*.sh, bench/sweep_*.sh).
  testdisk foremost)
# Building the demo image (scripts/demo.sh): FAT tools and ImageMagick for its photos.
KESTORY_DEMO_PACKAGES=(mtools dosfstools imagemagick)

# Installs the missing packages of the given lists: with apt-get when root, else prints the line.
kestory_ensure_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Kestory needs these Debian packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >&2
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Makes the locale given (e.g. de_DE.UTF-8) when it is missing and we are root; else says so.
kestory_ensure_locale() {
  local name="$1" short
  short=$(sed -E 's/\.UTF-8$/.utf8/' <<<"$name")
  locale -a 2>/dev/null | grep -qxF "$short" && return 0
  if [ "$(id -u)" -ne 0 ] || ! command -v locale-gen >/dev/null 2>&1; then
    echo "The locale $name is missing (tests that need it skip). As root: locale-gen $name" >&2
    return 0
  fi
  grep -qE "^# *$name UTF-8" /etc/locale.gen && sed -i -E "s/^# *($name UTF-8)/\1/" /etc/locale.gen
  grep -qE "^$name UTF-8" /etc/locale.gen || echo "$name UTF-8" >>/etc/locale.gen
  locale-gen >/dev/null
}

# Configures and builds one build folder: kestory_build DIR [cmake options...]
# With ccache installed, compiles are cached: shared across build folders and checkouts (paths
# below the checkout are made relative), so a rebuild of unchanged sources is quick.
kestory_build() {
  local dir="$1" launcher=()
  shift
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$KESTORY_ROOT" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$KESTORY_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}
