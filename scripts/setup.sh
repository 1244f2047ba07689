#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages and
# the npm registry. Idempotent: when all is present it only checks and returns.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third_party="${KORVEL_THIRD_PARTY:-$root/build/third_party}"

apt_packages=(
  build-essential cmake ninja-build ccache mold pkg-config clang python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-dev libboost-url1.81-dev libboost-stacktrace1.81-dev
  libcurl4-openssl-dev nlohmann-json3-dev libre2-dev libhyperscan-dev libpcre2-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus
  libspdlog-dev libfmt-dev libssl-dev libicu-dev libcmark-gfm-dev libcmark-gfm-extensions-dev
  libsqlite3-dev libzstd-dev libdeflate-dev zlib1g-dev libarchive-dev
  qt6-base-dev qt6-svg-dev libgl-dev xvfb xauth
  # korvel_inspector: the web view, and the data package whose resource paks
  # carry the debugger frontend that is compiled into it
  qt6-webengine-dev libqt6webengine6-data python3-brotli
  # the embedded fonts: fetched with npm, WOFF2 unpacked and family names
  # set at build time
  woff2 python3-fonttools
  # runtime needs of the unpacked V8 (libnode108)
  libuv1 libc-ares2 libbrotli1 libicu72 libnghttp2-14
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${apt_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# V8 comes from Debian's libnode packages. They conflict with the image's
# nodejs package, so they are unpacked into the build tree, never installed.
v8_dir="$third_party/libnode"
if [ ! -f "$v8_dir/.unpacked" ]; then
  echo "setup: unpacking libnode108 and libnode-dev into $v8_dir"
  rm -rf "$v8_dir"
  mkdir -p "$v8_dir"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get download libnode108 libnode-dev >/dev/null 2>&1 || {
      "${sudo_cmd[@]}" apt-get update -qq
      apt-get download libnode108 libnode-dev
    })
  for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$v8_dir"; done
  touch "$v8_dir/.unpacked"
fi

# The embedded fonts come from the npm registry, pinned by version and
# integrity in assets/fonts/package-lock.json; reinstalled when the lock
# changes. Install scripts never run.
# npm comes with the machine's Node.js (Debian's npm package would replace it).
fonts_dir="$third_party/fonts"
lock_sum="$(sha256sum "$root/assets/fonts/package-lock.json" | cut -d' ' -f1)"
mkdir -p "$third_party"
exec 9>"$third_party/.fonts.lock"
flock 9  # builds sharing one third-party folder install the fonts once
if [ "$(cat "$fonts_dir/.installed" 2>/dev/null)" != "$lock_sum" ]; then
  command -v npm >/dev/null || { echo "setup: npm (from Node.js) is needed to fetch the fonts" >&2; exit 1; }
  echo "setup: fetching the embedded fonts into $fonts_dir"
  rm -rf "$fonts_dir"
  mkdir -p "$fonts_dir"
  cp "$root/assets/fonts/package.json" "$root/assets/fonts/package-lock.json" "$fonts_dir/"
  (cd "$fonts_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$lock_sum" > "$fonts_dir/.installed"
fi
exec 9>&-

# JavaScript the build embeds (the TypeScript compiler), pinned by version
# and integrity in scripts/npm/package-lock.json; reinstalled when the lock
# changes. Install scripts never run.
npm_dir="$third_party/npm"
npm_lock_sum="$(sha256sum "$root/scripts/npm/package-lock.json" | cut -d' ' -f1)"
exec 9>"$third_party/.npm.lock"
flock 9  # builds sharing one third-party folder install the packages once
if [ "$(cat "$npm_dir/.installed" 2>/dev/null)" != "$npm_lock_sum" ]; then
  command -v npm >/dev/null || { echo "setup: npm (from Node.js) is needed to fetch the TypeScript compiler" >&2; exit 1; }
  echo "setup: fetching the pinned npm packages into $npm_dir"
  rm -rf "$npm_dir"
  mkdir -p "$npm_dir"
  cp "$root/scripts/npm/package.json" "$root/scripts/npm/package-lock.json" "$npm_dir/"
  (cd "$npm_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  echo "$npm_lock_sum" > "$npm_dir/.installed"
fi
exec 9>&-
