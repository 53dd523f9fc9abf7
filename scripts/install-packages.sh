#!/usr/bin/env bash
# Installs the Debian packages that building and testing need: clang with the
# mingw-w64 headers, libraries and IDL compiler, Wine (64- and 32-bit), the
# ODBC pieces Wine forwards to, an X server for dialogs, NSIS for the Windows
# installer, npm, which fetches the sample Access file, and gcc-multilib,
# which builds the tests' 32-bit adapter for the writable stand-in.
set -euo pipefail

packages=(
  clang cmake ninja-build googletest
  mingw-w64 mingw-w64-tools
  wine wine64 wine32:i386
  unixodbc libodbc2:i386 odbc-mdbtools odbc-mdbtools:i386
  libsqliteodbc libsqliteodbc:i386 gcc-multilib
  xvfb x11-utils imagemagick
  nsis
)
# npm fetches the sample Access file; any npm will do (a machine may have
# Node.js from elsewhere, which Debian's npm package would conflict with).
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
