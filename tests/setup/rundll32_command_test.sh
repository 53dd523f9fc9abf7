#!/bin/sh
# install and uninstall exactly as the README tells a user to run them under
# Wine, from the folder that holds the driver and its server (here the
# server double, under the server's name):
#   cd <folder>
#   /usr/lib/wine/wine64 rundll32 "$(winepath -w "$PWD")\LumetraOdbcDriver.dll,install" quiet
#   /usr/lib/wine/wine64 odbcq.exe --configure add-sys "Lumetra ODBC Driver" "DSN=Lumetra ODBC Datasource;DBQ=..."
#   /usr/lib/wine/wine64 rundll32 "$(winepath -w "$PWD")\LumetraOdbcDriver.dll,uninstall" quiet
# with Wine's own installer.  Wine's installer registers the driver already
# when install asks where it belongs, so install takes its "replace" path:
# the DLL and the server are copied into the system directory and
# registered there, and the data source is left to odbcq.  A second install
# from the folder holding a new build replaces both installed files and
# keeps the data source; uninstall removes registration and copies.  Quiet
# runs show no message unless something fails; a message left open would
# stop the run, which the time limit turns into a failure.
#
# Usage: rundll32_command_test.sh <driver dll> <server double> <odbcq exe> <work folder>
# with WINEPREFIX and DISPLAY set.
set -eu
driver=$(realpath "$1")
double=$(realpath "$2")
odbcq=$(realpath "$3")
work=$4
export WINEDEBUG=-all WINEDLLOVERRIDES=odbccp32=b
wine64=/usr/lib/wine/wine64
system32="$WINEPREFIX/drive_c/windows/system32"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

query() {
  "$wine64" reg query "$@" </dev/null 2>/dev/null | tr -d '\r' || true
}

data_sources='HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources'
driver_key='HKLM\Software\ODBC\ODBCINST.INI\Lumetra ODBC Driver'

rm -rf "$work"
mkdir -p "$work/driver"
cp "$driver" "$work/driver/LumetraOdbcDriver.dll"
cp "$double" "$work/driver/LumetraOdbcJetServer8x86.exe"
cp "$odbcq" "$work/driver/odbcq.exe"
cd "$work/driver"

# Install, then the data source.
timeout 120 "$wine64" rundll32 "$(winepath -w "$PWD")\LumetraOdbcDriver.dll,install" quiet </dev/null >/dev/null 2>&1 ||
  fail "install did not end"
query 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' | grep -q 'Lumetra ODBC Driver *REG_SZ *Installed' ||
  fail "the driver is not registered"
registered=$(query "$driver_key" /v Driver | sed -n 's/^ *Driver *REG_SZ *//p')
[ "$registered" = 'C:\windows\system32\LumetraOdbcDriver.dll' ] || fail "the driver is registered as '$registered'"
cmp -s "$driver" "$system32/LumetraOdbcDriver.dll" || fail "the driver was not copied"
cmp -s "$double" "$system32/LumetraOdbcJetServer8x86.exe" || fail "the server was not copied"
timeout 120 "$wine64" odbcq.exe --configure add-sys "Lumetra ODBC Driver" \
  "DSN=Lumetra ODBC Datasource;DBQ=/data/sales.mdb" </dev/null || fail "odbcq could not make the data source"
query "$data_sources" | grep -q 'Lumetra ODBC Datasource *REG_SZ *Lumetra ODBC Driver' ||
  fail "the data source is missing"

# A new build in the folder (bytes appended to a program change nothing of
# how it runs): the same command replaces both installed files and leaves
# the registration and the data source alone.
printf 'new build' >>LumetraOdbcDriver.dll
printf 'new build' >>LumetraOdbcJetServer8x86.exe
timeout 120 "$wine64" rundll32 "$(winepath -w "$PWD")\LumetraOdbcDriver.dll,install" quiet </dev/null >/dev/null 2>&1 ||
  fail "the second install did not end"
cmp -s LumetraOdbcDriver.dll "$system32/LumetraOdbcDriver.dll" || fail "the installed driver was not replaced"
cmp -s LumetraOdbcJetServer8x86.exe "$system32/LumetraOdbcJetServer8x86.exe" ||
  fail "the installed server was not replaced with the driver"
query "$data_sources" | grep -q 'Lumetra ODBC Datasource *REG_SZ *Lumetra ODBC Driver' ||
  fail "the data source did not survive the replacement"
registered=$(query "$driver_key" /v Driver | sed -n 's/^ *Driver *REG_SZ *//p')
[ "$registered" = 'C:\windows\system32\LumetraOdbcDriver.dll' ] || fail "the driver is now registered as '$registered'"

timeout 120 "$wine64" rundll32 "$(winepath -w "$PWD")\LumetraOdbcDriver.dll,uninstall" quiet </dev/null >/dev/null 2>&1 ||
  fail "uninstall did not end"
query 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' | grep -q 'Lumetra ODBC Driver' && fail "the driver is still registered"
query "$driver_key" | grep -q UsageCount && fail "the driver key is still there"
[ ! -e "$system32/LumetraOdbcDriver.dll" ] || fail "the installed copy is still there"
[ ! -e "$system32/LumetraOdbcJetServer8x86.exe" ] || fail "the installed server is still there"

# Windows removes the driver's data sources with it; Wine's installer leaves
# them, so the test takes away what is left.
for odbc_ini in 'HKLM\Software\ODBC\ODBC.INI' 'HKCU\Software\ODBC\ODBC.INI'; do
  "$wine64" reg delete "$odbc_ini\\Lumetra ODBC Datasource" /f </dev/null >/dev/null 2>&1 || true
  "$wine64" reg delete "$odbc_ini\\ODBC Data Sources" /v 'Lumetra ODBC Datasource' /f </dev/null >/dev/null 2>&1 || true
done
echo "install and uninstall through rundll32 from the driver's folder: passed"
