#!/bin/sh
# install and uninstall exactly as a user types them on this platform:
#   /usr/lib/wine/wine64 rundll32 <dll>,install quiet
# on a folder holding the driver and the server double (as the server), with
# Wine's own installer.  Checks the registration, the copies and the default
# data source afterwards, and that uninstall removes registration and copies.
# Quiet runs show no message unless something fails; a message left open
# would stop the run, which the time limit turns into a failure.
#
# Usage: rundll32_command_test.sh <driver dll> <server double> <work folder>
# with WINEPREFIX and DISPLAY set.
set -eu
driver=$(realpath "$1")
double=$(realpath "$2")
work=$3
export WINEDEBUG=-all WINEDLLOVERRIDES=odbccp32=b
wine64=/usr/lib/wine/wine64
system32="$WINEPREFIX/drive_c/windows/system32"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/driver"
cp "$driver" "$work/driver/LumetraOdbcDriver.dll"
cp "$double" "$work/driver/LumetraOdbcJetServer8x86.exe"
module="Z:$(printf '%s' "$work/driver/LumetraOdbcDriver.dll" | tr / '\\')"

# Wine's installer puts the directory in front of the registered full paths
# (Windows keeps them), and loads the setup module from there.
doubled="$system32/C:/windows/system32"
mkdir -p "$doubled"
cp "$driver" "$doubled/LumetraOdbcDriver.dll"
cp "$double" "$doubled/LumetraOdbcJetServer8x86.exe"

query() {
  "$wine64" reg query "$1" </dev/null 2>/dev/null | tr -d '\r' || true
}

cd "$work"
timeout 120 "$wine64" rundll32 "$module,install" quiet </dev/null >/dev/null 2>&1 || fail "install did not end"
query 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' | grep -q 'Lumetra ODBC Driver *REG_SZ *Installed' ||
  fail "the driver is not registered"
query 'HKLM\Software\ODBC\ODBCINST.INI\Lumetra ODBC Driver' | grep -q 'UsageCount *REG_DWORD *0x1$' ||
  fail "the usage count is not 1"
cmp -s "$driver" "$system32/LumetraOdbcDriver.dll" || fail "the driver was not copied"
cmp -s "$double" "$system32/LumetraOdbcJetServer8x86.exe" || fail "the server was not copied"
query 'HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources' |
  grep -q 'Lumetra ODBC Datasource *REG_SZ *Lumetra ODBC Driver' || fail "the default data source is missing"

timeout 120 "$wine64" rundll32 "$module,uninstall" quiet </dev/null >/dev/null 2>&1 || fail "uninstall did not end"
query 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' | grep -q 'Lumetra ODBC Driver' && fail "the driver is still registered"
query 'HKLM\Software\ODBC\ODBCINST.INI\Lumetra ODBC Driver' | grep -q UsageCount && fail "the driver key is still there"
[ ! -e "$system32/LumetraOdbcDriver.dll" ] || fail "the installed copy is still there"
[ ! -e "$system32/LumetraOdbcJetServer8x86.exe" ] || fail "the installed server is still there"

# Windows removes the driver's data sources with it; Wine's installer leaves
# them, so the test takes away what is left.
"$wine64" reg delete 'HKLM\Software\ODBC\ODBC.INI\Lumetra ODBC Datasource' /f </dev/null >/dev/null 2>&1 || true
"$wine64" reg delete 'HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources' /v 'Lumetra ODBC Datasource' /f \
  </dev/null >/dev/null 2>&1 || true
rm -f "$doubled/LumetraOdbcDriver.dll" "$doubled/LumetraOdbcJetServer8x86.exe"
echo "install and uninstall through rundll32: passed"
