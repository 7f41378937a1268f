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
  lyrant_lock_wait_bound >/dev/null || return 2
  missing=$(lyrant_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "Installing missing packages: $missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks whether to enable realtime scheduling for the audio group;
  # the tests run jackd without it.
  if [[ " $missing " == *" jackd2 "* ]] && command -v debconf-set-selections >/dev/null; then
    lyrant_package_command --input "jackd2 jackd/tweak_rt_limits boolean false" \
      $sudo debconf-set-selections
  fi
  lyrant_package_command $sudo apt-get update -qq
  # shellcheck disable=SC2086
  lyrant_package_command $sudo apt-get install -y -qq --no-install-recommends $missing
}

# LYRANT_PACKAGE_LOCK_WAIT in seconds (1800 when unset or empty). Anything
# but a whole number of up to 9 digits is refused at once, on stderr with
# status 2: the wait's test would fail on it at every try and leave no bound.
lyrant_lock_wait_bound() {
  local bound="${LYRANT_PACKAGE_LOCK_WAIT:-1800}"
  if ! [[ "$bound" =~ ^[0-9]{1,9}$ ]]; then
    echo "LYRANT_PACKAGE_LOCK_WAIT=\"$bound\" is not a number of seconds. It takes a whole number from 0 to 999999999: how long to wait for another package manager run to finish (1800 when unset)." >&2
    return 2
  fi
  echo $((10#$bound))
}

# Runs a package manager command. While another run holds the package
# manager's lock (on a fresh machine, the daily upgrade that starts at boot),
# it says so once and tries again every few seconds, for up to
# LYRANT_PACKAGE_LOCK_WAIT seconds (default 1800); then it gives up with the
# holder's message. `--input TEXT` first hands TEXT to each try's standard input.
lyrant_package_command() {
  local bound start=$SECONDS said=false
  local input="" has_input=false errors status
  bound=$(lyrant_lock_wait_bound) || return 2
  if [ "${1:-}" = "--input" ]; then input="$2" has_input=true; shift 2; fi
  errors=$(mktemp)
  while :; do
    status=0
    if $has_input; then
      printf '%s\n' "$input" | "$@" 2>"$errors" || status=$?
    else
      "$@" 2>"$errors" || status=$?
    fi
    if [ "$status" -eq 0 ] || ! grep -q -i -E \
        'could not get lock|unable to acquire the dpkg|lock was locked by another|is locked by another' \
        "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if [ $((SECONDS - start)) -ge "$bound" ]; then
      cat "$errors" >&2
      echo "Another package manager run still holds its lock after ${bound} s; run this again once it has finished (or set LYRANT_PACKAGE_LOCK_WAIT to wait longer)." >&2
      rm -f "$errors"
      return "$status"
    fi
    if ! $said; then
      echo "Waiting for another package manager run to finish (up to ${bound} s): $(grep -i -m1 -E 'lock' "$errors" | sed 's/^E: //')" >&2
      said=true
    fi
    sleep "${LYRANT_PACKAGE_LOCK_POLL:-5}"
  done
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
