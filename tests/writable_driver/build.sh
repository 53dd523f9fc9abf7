#!/usr/bin/env bash
# Builds the writable stand-in (dbq_adapter.c) for both word sizes and
# registers it for unixODBC as "Microsoft Access Driver (*.mdb)":
#
#   tests/writable_driver/build.sh <config dir>
#
# Writes <config dir>/lib/<multiarch>/libsqlite3dbq.so and
# <config dir>/odbcinst.ini (point ODBCSYSINI at the directory).  The 32-bit
# server loads the i386 build, a 64-bit process using the hosted driver in
# its own process the amd64 build ($LIB, expanded by glibc per process).
set -euo pipefail
config_dir=${1:?usage: $0 <config dir>}
source_file="$(cd "$(dirname "$0")" && pwd)/dbq_adapter.c"
for target in "i386-linux-gnu -m32" "x86_64-linux-gnu -m64"; do
  set -- $target
  sqlite="/usr/lib/$1/odbc/libsqlite3odbc.so"
  if [ ! -e "$sqlite" ]; then
    echo "missing $sqlite (packages libsqliteodbc, libsqliteodbc:i386)" >&2
    exit 1
  fi
  mkdir -p "$config_dir/lib/$1"
  # --no-as-needed keeps SQLite's library a dependency, through which
  # unixODBC finds every function the adapter does not define.
  gcc "$2" -shared -fPIC -O2 -o "$config_dir/lib/$1/libsqlite3dbq.so.new" "$source_file" \
    -DSQLITE_ODBC_LIBRARY="\"$sqlite\"" -Wl,--no-as-needed "$sqlite" -Wl,-rpath,"/usr/lib/$1/odbc" -ldl
  mv "$config_dir/lib/$1/libsqlite3dbq.so.new" "$config_dir/lib/$1/libsqlite3dbq.so"
done
cat > "$config_dir/odbcinst.ini.new" <<INI
[Microsoft Access Driver (*.mdb)]
Description = SQLite 3 taking DBQ=, a writable stand-in for the tests
Driver = $config_dir/\$LIB/libsqlite3dbq.so
INI
mv "$config_dir/odbcinst.ini.new" "$config_dir/odbcinst.ini"
: > "$config_dir/odbc.ini"
