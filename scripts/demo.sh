#!/usr/bin/env bash
# The main job, on a fresh machine of this kind: a 64-bit Windows program
# reads an Access file through the driver and its 32-bit server.
#
# Installs the packages, builds, prepares a Wine prefix of its own
# (build/demo/wineprefix), registers mdbtools' ODBC driver for unixODBC as
# "Microsoft Access Driver (*.mdb)", fetches the sample node-adodb.mdb,
# installs the driver with the server beside it, points the data source
# "Lumetra ODBC Datasource" at the sample, and prints its Users table read by
# odbcq.exe through LumetraOdbcDriver.dll and LumetraOdbcJetServer8x86.exe.
#
#   scripts/demo.sh ["SQL statement" ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/install-packages.sh
cmake --preset mingw >/dev/null
set +e
cmake --build --preset mingw 2>&1 | grep -v "duplicate section .* has different size" | grep -E "error|FAILED" >&2
build_status=${PIPESTATUS[0]}
set -e
[ "$build_status" -eq 0 ]

build=$root/build/mingw
demo=$root/build/demo
export WINEPREFIX=$demo/wineprefix
export WINEDEBUG=-all
wine64=/usr/lib/wine/wine64
run() { "$@" </dev/null; }

# The hosted Access driver and the sample; the server's unixODBC finds the
# driver through ODBCSYSINI, which Wine passes on to the server process.
export ODBCSYSINI=$demo/odbc
sample=$(scripts/hosted-driver.sh "$ODBCSYSINI" "$demo/sample")

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Preparing the Wine prefix $WINEPREFIX ..." >&2
  mkdir -p "$demo"
  WINEDLLOVERRIDES="mscoree,mshtml=" run wineboot -i >/dev/null 2>&1
  wineserver -w
fi

# The driver's folder: the DLL with its server beside it, and the query tool.
folder_windows='C:\Program Files\Lumetra ODBC'
folder="$WINEPREFIX/drive_c/Program Files/Lumetra ODBC"
mkdir -p "$folder"
cp "$build/bin/LumetraOdbcDriver.dll" "$build/x86/bin/LumetraOdbcJetServer8x86.exe" "$build/bin/odbcq.exe" "$folder/"
driver_windows="$folder_windows\\LumetraOdbcDriver.dll"

reg64() { run "$wine64" reg "$@" /f >/dev/null; }
exports=$(x86_64-w64-mingw32-objdump -p "$folder/LumetraOdbcDriver.dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
if grep -qw install <<<"$exports"; then
  # The driver installs itself: registration, the copy into the driver
  # directory and the data source.
  run "$wine64" rundll32 "$driver_windows",install quiet
  driver_windows=$(run "$wine64" reg query 'HKLM\Software\ODBC\ODBCINST.INI\Lumetra ODBC Driver' /v Driver |
                   sed -n 's/^ *Driver *REG_SZ *//p' | tr -d '\r')
else
  # Registered directly, as the installation would: the driver under its
  # name and the system data source of the driver.
  inst='HKLM\Software\ODBC\ODBCINST.INI'
  reg64 add "$inst\\ODBC Drivers" /v "Lumetra ODBC Driver" /d Installed
  reg64 add "$inst\\Lumetra ODBC Driver" /v Driver /d "$driver_windows"
  reg64 add "$inst\\Lumetra ODBC Driver" /v Setup /d "$driver_windows"
  reg64 add 'HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources' /v "Lumetra ODBC Datasource" /d "Lumetra ODBC Driver"
  reg64 add 'HKLM\Software\ODBC\ODBC.INI\Lumetra ODBC Datasource' /v Driver /d "$driver_windows"
fi
# The data source's database.  The hosted driver is a Linux library here, so
# it takes the file's Unix path.
reg64 add 'HKLM\Software\ODBC\ODBC.INI\Lumetra ODBC Datasource' /v DBQ /d "$sample"

if [ $# -eq 0 ]; then set -- "SELECT * FROM Users"; fi
echo "odbcq --dsn \"Lumetra ODBC Datasource\" $(printf '"%s" ' "$@")" >&2
# Through a pipe odbcq writes UTF-8, which keeps the names intact.
set +e
"$wine64" "$folder/odbcq.exe" --driver "$driver_windows" --dsn "Lumetra ODBC Datasource" "$@" </dev/null | cat
status=${PIPESTATUS[0]}
set -e
wineserver -w
exit "$status"
