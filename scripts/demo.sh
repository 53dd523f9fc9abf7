#!/usr/bin/env bash
# The main job, on a fresh machine of this kind: a 64-bit Windows program
# reads an Access file through the driver and its 32-bit server.
#
#   scripts/demo.sh ["SQL statement" ...]
#
# Prepares everything (scripts/demo-environment.sh: packages, build, a Wine
# prefix of its own, the hosted Access driver, the sample node-adodb.mdb, the
# driver installed with the data source "Lumetra ODBC Datasource" on the
# sample), then prints the Users table (or the given statements' results)
# read by odbcq.exe through LumetraOdbcDriver.dll and
# LumetraOdbcJetServer8x86.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-environment.sh
prepare_demo

if [ $# -eq 0 ]; then set -- "SELECT * FROM Users"; fi
echo "odbcq --dsn \"Lumetra ODBC Datasource\" $(printf '"%s" ' "$@")" >&2
run_demo_program odbcq.exe --driver "$driver_windows" --dsn "Lumetra ODBC Datasource" "$@"
