#!/usr/bin/env bash
# The bridge's read speed against the hosted driver's own, for each way
# applications read rows: prepares everything as scripts/demo.sh does,
# registers the writable stand-in (SQLite's ODBC driver behind the tests'
# DBQ= adapter) in place of the hosted Access driver, then runs
# lumetra_read_benchmark from the driver's folder on a fresh database of
# 100,000 rows, and on the sample's Users table through mdbtools.  Prints
# figures; docs/benchmarks.md records them.
#
#   scripts/read-benchmark.sh [--rows N] [--reads R] [--getdata-rows G]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-environment.sh
prepare_demo
writable=$root/build/demo/odbc-writable
tests/writable_driver/build.sh "$writable"
database=$root/build/demo/read-benchmark.db
rm -f "$database"
ODBCSYSINI=$writable "$wine64" "$folder/lumetra_read_benchmark.exe" --database "$database" "$@" </dev/null | cat
wineserver -w
echo
run_demo_program lumetra_read_benchmark.exe --database "$sample" --table Users --reads 100
