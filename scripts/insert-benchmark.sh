#!/usr/bin/env bash
# The bridge's insert speed against the hosted driver's own: prepares
# everything as scripts/demo.sh does, registers the writable stand-in
# (SQLite's ODBC driver behind the tests' DBQ= adapter) in place of the
# hosted Access driver, then runs lumetra_insert_benchmark from the
# driver's folder on a fresh database.  Prints figures; docs/benchmarks.md
# records them.
#
#   scripts/insert-benchmark.sh [--rows N]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-environment.sh
prepare_demo
export ODBCSYSINI=$root/build/demo/odbc-writable
tests/writable_driver/build.sh "$ODBCSYSINI"
database=$root/build/demo/insert-benchmark.db
rm -f "$database"
run_demo_program lumetra_insert_benchmark.exe --database "$database" "$@"
