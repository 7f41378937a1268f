# Shared by scripts/test and scripts/run: installs the Debian 12 packages the
# build needs, only when something is missing.
# shellcheck shell=bash

LYRANT_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache python3 lld
  libgtest-dev
  juce-modules-source fst-dev
  libasound2-dev libjack-jackd2-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev libgl-dev
  xvfb xauth x11-utils fonts-dejavu-core
  xdotool openbox fonts-droid-fallback fonts-symbola
  jackd2
  dpf-plugins-vst dragonfly-reverb-vst
  ardour
  fonts-open-sans fonts-roboto-unhinted fonts-manrope fonts-lato
)

lyrant_missing_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]}"
}

lyrant_install_packages() {
  local missing
  missing=$(lyrant_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing missing packages: $missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to enable realtime scheduling for the audio group;
  # the tests run jackd without it.
  if [[ " $missing " == *" jackd2 "* ]] && command -v debconf-set-selections >/dev/null; then
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
  fi
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing
}

lyrant_ensure_deps() {
  lyrant_install_packages "${LYRANT_PACKAGES[@]}"
}

lyrant_jobs() {
  local n
  n=$(nproc 2>/dev/null || echo 2)
  echo "$n"
}

# 32-bit x86 builds: Debian's multilib compilers, the :i386 libraries and
# qemu-i386 to run the tests (these kernels may not execute 32-bit programs).
LYRANT_I386_PACKAGES=(
  g++-multilib qemu-user
  libgtest-dev:i386
  libasound2-dev:i386 libjack-jackd2-dev:i386
  libx11-dev:i386 libxext-dev:i386 libxinerama-dev:i386 libxrandr-dev:i386
  libxcursor-dev:i386
  libfreetype-dev:i386 libpng-dev:i386 libjpeg62-turbo-dev:i386 zlib1g-dev:i386
  libgl-dev:i386
)

lyrant_ensure_i386_deps() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo dpkg --add-architecture i386
  fi
  lyrant_install_packages "${LYRANT_I386_PACKAGES[@]}"
}
