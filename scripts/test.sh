#!/usr/bin/env bash
# Builds everything and runs every test, on a fresh machine of this kind:
# installs the Debian packages (i386 architecture included), configures and
# builds with the "mingw" preset, and runs ctest, which makes a fresh Wine
# prefix for the run.  Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-packages.sh
cmake --preset mingw
# The filter only quiets the linker's harmless "duplicate section" noise;
# the build's own status decides.
set +e
cmake --build --preset mingw 2>&1 | grep -v "duplicate section .* has different size"
build_status=${PIPESTATUS[0]}
set -e
[ "$build_status" -eq 0 ]
ctest --preset mingw
