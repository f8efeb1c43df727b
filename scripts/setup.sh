#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and benchmarking need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6opengl6-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  libgl-dev nettle-dev libsqlite3-dev sqlite3 libcrypt-dev
  clang libclang-rt-dev
  xvfb xauth x11-utils fonts-dejavu-core xdg-utils dbus-daemon
  python3 procps locales curl
  chromium
  wrk nginx
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  # Packages with daemons (nginx, for a benchmark) are installed but not started.
  no_start=/usr/sbin/policy-rc.d
  made_no_start=
  if [ ! -e "$no_start" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$no_start" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$no_start"
    made_no_start=1
  fi
  status=0
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
  [ -z "$made_no_start" ] || "${sudo_cmd[@]}" rm -f "$no_start"
  exit $status
fi
