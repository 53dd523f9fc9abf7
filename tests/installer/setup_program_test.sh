#!/bin/sh
# The Windows installer as an administrator runs it, in a fresh Wine prefix
# of its own: LumetraOdbcSetup-<version>.exe /S puts the DLL, the server and
# odbcq into the 64-bit Program Files, registers the driver through the
# DLL's install (its copy and server in the system directory) and writes the
# uninstall entry; the data source made as the README says for Wine, an
# Access file is read through the registered driver with the installed
# odbcq, before and after the installer runs again as an upgrade; then the
# uninstaller /S leaves no file, no driver registration and no uninstall
# entry behind.  The same with a folder chosen with /D=, which a second run
# upgrades in place.
#
# Usage: setup_program_test.sh <installer> <driver dll> <server exe> <odbcq exe>
#                          <sample .mdb> <version> <prefix>
# with DISPLAY (the installer shows windows, even silently, under Wine) and
# ODBCSYSINI (the hosted Access driver) set.
set -eu
[ -f "$1" ] || { echo "FAILED: no installer at $1 (is NSIS's makensis installed? Debian: nsis)" >&2; exit 1; }
installer=$(realpath "$1")
driver=$(realpath "$2")
server=$(realpath "$3")
odbcq=$(realpath "$4")
sample=$(realpath "$5")
version=$6
export WINEPREFIX=$7
export WINEDEBUG=-all
here=$(dirname "$(realpath "$0")")
wine64=/usr/lib/wine/wine64

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The 64-bit view of the registry, where the 64-bit ODBC configuration is.
query() {
  "$wine64" reg query "$@" </dev/null 2>/dev/null | tr -d '\r' || true
}

# Waits up to 60 s for a condition (a shell command) to hold.
wait_for() {
  for _ in $(seq 300); do
    if eval "$1"; then return 0; fi
    sleep 0.2
  done
  return 1
}

"$here/../wine_prefix.sh" prefix-setup
trap '"$here/../wine_prefix.sh" prefix-cleanup' EXIT

folder="$WINEPREFIX/drive_c/Program Files/Lumetra ODBC"
system32="$WINEPREFIX/drive_c/windows/system32"
drivers='HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers'
driver_key='HKLM\Software\ODBC\ODBCINST.INI\Lumetra ODBC Driver'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\LumetraOdbc'

# Install.
timeout 120 wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the installer failed or did not end ($?)"
cmp -s "$driver" "$folder/LumetraOdbcDriver.dll" || fail "the driver is not in Program Files"
cmp -s "$server" "$folder/LumetraOdbcJetServer8x86.exe" || fail "the server is not in Program Files"
cmp -s "$odbcq" "$folder/odbcq.exe" || fail "odbcq is not in Program Files"
[ -f "$folder/Uninstall.exe" ] || fail "there is no uninstaller"
cmp -s "$driver" "$system32/LumetraOdbcDriver.dll" || fail "the driver was not copied into the system directory"
cmp -s "$server" "$system32/LumetraOdbcJetServer8x86.exe" || fail "the server was not copied beside it"
query "$drivers" | grep -q 'Lumetra ODBC Driver *REG_SZ *Installed' || fail "the driver is not registered"
registered=$(query "$driver_key" /v Driver | sed -n 's/^ *Driver *REG_SZ *//p')
[ "$registered" = 'C:\windows\system32\LumetraOdbcDriver.dll' ] || fail "the driver is registered as '$registered'"
entry=$(query "$uninstall_key")
for value in 'DisplayName *REG_SZ *Lumetra ODBC Driver$' "DisplayVersion *REG_SZ *$version\$" \
             'UninstallString *REG_SZ *"C:\\Program Files\\Lumetra ODBC\\Uninstall.exe"$' \
             'QuietUninstallString *REG_SZ *"C:\\Program Files\\Lumetra ODBC\\Uninstall.exe" /S$' \
             'EstimatedSize *REG_DWORD *0x[0-9a-f]*[1-9a-f][0-9a-f]*$'; do
  printf '%s\n' "$entry" | grep -q "$value" || fail "the uninstall entry lacks $value: $entry"
done
# Only the 64-bit view holds the entry.
"$wine64" reg query "$uninstall_key" /reg:32 </dev/null >/dev/null 2>&1 && fail "the uninstall entry is in the 32-bit view"

# Use: the data source on an Access file, and a query through the
# registered driver, with the commands the README gives for Wine.
read_sample() {
  out=$(cd "$folder" && "$wine64" odbcq.exe --driver 'C:\windows\system32\LumetraOdbcDriver.dll' \
          --dsn "Lumetra ODBC Datasource" "SELECT UserName FROM Users" </dev/null | cat) ||
    fail "odbcq could not read the sample $1"
  [ "$(printf '%s\n' "$out" | head -3)" = "$(printf 'UserName\n--------\nNuintun')" ] || fail "odbcq printed $1: $out"
  printf '%s\n' "$out" | grep -q '^(3 rows)$' || fail "odbcq printed $1: $out"
}
(cd "$folder" && "$wine64" odbcq.exe --configure add-sys "Lumetra ODBC Driver" \
   "DSN=Lumetra ODBC Datasource;DBQ=$sample" </dev/null) || fail "the data source could not be made"
read_sample "after the install"

# The installer run again, as an upgrade: the installed copies are
# replaced, the registration and the data source stay.
timeout 120 wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the second install failed ($?)"
query "$driver_key" | grep -q 'UsageCount' || fail "the second install dropped the registration"
read_sample "after the second install"

# Uninstall.  The uninstaller runs a copy of itself from the temporary
# folder and returns at once: wait for its work.
timeout 120 wine "$folder/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed ($?)"
wait_for '[ ! -e "$folder" ]' || fail "the folder is still there: $(ls "$folder")"
wait_for '! query "$uninstall_key" | grep -q DisplayName' || fail "the uninstall entry is still there"
query "$drivers" | grep -q 'Lumetra ODBC Driver' && fail "the driver is still registered"
query "$driver_key" | grep -q UsageCount && fail "the driver's key is still there"
[ ! -e "$system32/LumetraOdbcDriver.dll" ] || fail "the installed copy is still there"
[ ! -e "$system32/LumetraOdbcJetServer8x86.exe" ] || fail "the installed server is still there"
# A folder of the user's choice (NSIS takes /D= unquoted, so a name
# without blanks here): the installer run again without /D=
# upgrades that folder in place, and the uninstaller removes it.
custom="$WINEPREFIX/drive_c/LumetraCustom"
timeout 120 wine "$installer" /S '/D=C:\LumetraCustom' </dev/null >/dev/null 2>&1 || fail "the install into a folder failed ($?)"
cmp -s "$driver" "$custom/LumetraOdbcDriver.dll" || fail "the driver is not in the chosen folder"
timeout 120 wine "$installer" /S </dev/null >/dev/null 2>&1 || fail "the upgrade of the chosen folder failed ($?)"
[ ! -e "$folder" ] || fail "the upgrade installed into Program Files beside the chosen folder: $(ls "$folder")"
query "$uninstall_key" | grep -q 'InstallLocation *REG_SZ *C:\\LumetraCustom$' || fail "the entry names another folder"
timeout 120 wine "$custom/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller of the chosen folder failed ($?)"
wait_for '[ ! -e "$custom" ]' || fail "the chosen folder is still there: $(ls "$custom")"
wait_for '! query "$uninstall_key" | grep -q DisplayName' || fail "the uninstall entry of the chosen folder is still there"
echo "installer: installed, used and uninstalled silently, in Program Files and in a folder of the user's choice"
