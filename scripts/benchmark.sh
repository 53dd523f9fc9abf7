#!/usr/bin/env bash
# The bridge's read speed against the hosted driver's own, on the sample:
# prepares everything as scripts/demo.sh does, then runs lumetra_benchmark
# from the driver's folder.  Prints figures; docs/benchmarks.md records them.
#
#   scripts/benchmark.sh [--reads N]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/demo-environment.sh
prepare_demo
run_demo_program lumetra_benchmark.exe --database "$sample" --table Users "$@"
