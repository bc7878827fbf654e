#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Safe to run again: it only
# installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config make git
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  libcurl4-openssl-dev libssl-dev libzip-dev nlohmann-json3-dev libspdlog-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev libsqlite3-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver xdg-utils libglib2.0-bin libx11-dev python3
  zip unzip curl clang-format procps attr strace
  desktop-file-utils appstream lintian dpkg-dev file
)

# `setup.sh fuzz` adds what `make fuzz` needs: clang with its libFuzzer and sanitizer runtimes.
if [[ "${1:-}" == "fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages of every front-end and test folder that has a lock file.
for folder in ui e2e bench/ui; do
  if [[ -f "$folder/package-lock.json" ]]; then
    stamp="$folder/node_modules/.ka-lock-stamp"
    if [[ ! -f "$stamp" ]] || ! cmp -s "$folder/package-lock.json" "$stamp"; then
      echo "setup: npm ci in $folder"
      (cd "$folder" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
      cp "$folder/package-lock.json" "$stamp"
    fi
  fi
done
