#!/usr/bin/env bash
# Prepares what the server hosts under Wine: mdbtools' ODBC driver registered
# in a unixODBC configuration as "Microsoft Access Driver (*.mdb)" and as
# "Microsoft Access Driver (*.mdb, *.accdb)", and the
# sample Access file node-adodb.mdb (taken from the npm package
# node-adodb@5.0.3, MIT; fetched here, never committed).
#
#   scripts/hosted-driver.sh <odbc config dir> <sample dir>
#
# Writes <odbc config dir>/odbcinst.ini (point ODBCSYSINI at the directory)
# and <sample dir>/node-adodb.mdb.  The sample is fetched only once; the
# configuration is written every time.
set -euo pipefail
config_dir=${1:?usage: $0 <odbc config dir> <sample dir>}
sample_dir=${2:?usage: $0 <odbc config dir> <sample dir>}
mkdir -p "$config_dir" "$sample_dir"

# The 32-bit server loads the i386 build; a 64-bit process that uses the
# hosted driver directly (the benchmark's reference) loads the amd64 build.
# glibc expands $LIB per process: lib/i386-linux-gnu or lib/x86_64-linux-gnu.
driver='/usr/$LIB/odbc/libmdbodbcW.so'
for lib in /usr/lib/i386-linux-gnu /usr/lib/x86_64-linux-gnu; do
  if [ ! -e "$lib/odbc/libmdbodbcW.so" ]; then
    echo "missing $lib/odbc/libmdbodbcW.so (packages odbc-mdbtools, odbc-mdbtools:i386)" >&2
    exit 1
  fi
done
# mdbtools reads Jet and ACE 12 files alike, so it stands in for both Access
# drivers: Jet's "(*.mdb)" and the Access Database Engine's "(*.mdb, *.accdb)".
# Two more configurations have only one of them, for the tests of a missing
# hosted driver.
jet_section="[Microsoft Access Driver (*.mdb)]
Description = mdbtools, read-only Access files
Driver = $driver"
engine_section="[Microsoft Access Driver (*.mdb, *.accdb)]
Description = mdbtools, read-only Access files, standing in for the Access Database Engine
Driver = $driver"
write_config() {  # <directory> <sections...>
  local dir=$1
  shift
  mkdir -p "$dir"
  printf '%s\n\n' "$@" > "$dir/odbcinst.ini.new"
  mv "$dir/odbcinst.ini.new" "$dir/odbcinst.ini"
  : > "$dir/odbc.ini"
}
write_config "$config_dir" "$jet_section" "$engine_section"
write_config "$config_dir/jet-only" "$jet_section"
write_config "$config_dir/engine-only" "$engine_section"

# For tests of the server's parameter buffers: the SQLite ODBC driver, which
# writes and takes parameters, under the same name in a directory of its own
# (ODBCSYSINI=<odbc config dir>/sqlite).  It takes Database= instead of DBQ=.
mkdir -p "$config_dir/sqlite"
cat > "$config_dir/sqlite/odbcinst.ini" <<INI
[Microsoft Access Driver (*.mdb)]
Description = SQLite 3, standing in where a writable driver is needed
Driver = /usr/\$LIB/odbc/libsqlite3odbc.so
INI
: > "$config_dir/sqlite/odbc.ini"

sample="$sample_dir/node-adodb.mdb"
if [ ! -s "$sample" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent node-adodb@5.0.3 >/dev/null)
  tar -xzf "$work/node-adodb-5.0.3.tgz" -C "$work" package/examples/node-adodb.mdb
  mv "$work/package/examples/node-adodb.mdb" "$sample.new"
  mv "$sample.new" "$sample"
fi
echo "$sample"
