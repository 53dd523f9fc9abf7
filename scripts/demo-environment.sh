# Sourced by demo.sh and benchmark.sh: everything up to a driver ready to
# use in a Wine prefix of its own (build/demo/wineprefix).
#
# prepare_demo installs the packages, builds, prepares the prefix, registers
# mdbtools' ODBC driver for unixODBC under both Access drivers' names,
# fetches the sample node-adodb.mdb, puts the driver with its server (and
# odbcq) in C:\Program Files\Lumetra ODBC, registers the driver and points
# the data source "Lumetra ODBC Datasource" at the sample.  It sets
#   build, folder (Unix path), folder_windows, driver_windows, sample, wine64
# and exports WINEPREFIX, WINEDEBUG and ODBCSYSINI.  run_demo_program then
# runs one program of that folder and exits with its status.

prepare_demo() {
  root=$PWD
  scripts/install-packages.sh
  cmake --preset mingw >/dev/null
  set +e
  cmake --build --preset mingw 2>&1 | grep -v "duplicate section .* has different size" | grep -E "error|FAILED" >&2
  local build_status=${PIPESTATUS[0]}
  set -e
  [ "$build_status" -eq 0 ]

  build=$root/build/mingw
  local demo=$root/build/demo
  export WINEPREFIX=$demo/wineprefix
  export WINEDEBUG=-all
  wine64=/usr/lib/wine/wine64

  # The hosted Access driver and the sample; the server's unixODBC finds the
  # driver through ODBCSYSINI, which Wine passes on to the server process.
  export ODBCSYSINI=$demo/odbc
  sample=$(scripts/hosted-driver.sh "$ODBCSYSINI" "$demo/sample")

  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Preparing the Wine prefix $WINEPREFIX ..." >&2
    mkdir -p "$demo"
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
    wineserver -w
  fi

  # The driver's folder: the DLL with its server beside it, and the tools.
  folder_windows='C:\Program Files\Lumetra ODBC'
  folder="$WINEPREFIX/drive_c/Program Files/Lumetra ODBC"
  mkdir -p "$folder"
  cp "$build/bin/LumetraOdbcDriver.dll" "$build/x86/bin/LumetraOdbcJetServer8x86.exe" \
     "$build/bin/odbcq.exe" "$build/bin/lumetra_benchmark.exe" "$build/bin/lumetra_insert_benchmark.exe" \
     "$build/bin/lumetra_read_benchmark.exe" "$build/x86/bin/lumetra_read_benchmark32.exe" \
     "$build/x86/bin/lumetra_insert_benchmark32.exe" "$folder/"
  driver_windows="$folder_windows\\LumetraOdbcDriver.dll"

  local exports
  exports=$(x86_64-w64-mingw32-objdump -p "$folder/LumetraOdbcDriver.dll" |
            sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p')
  local dsn_request=config-sys
  # A run after the first finds its data source there: it is made anew.
  local replace=()
  if grep -qw install <<<"$exports"; then
    # The driver installs itself: registration, the copy into the driver
    # directory (the server beside it) and the data source.
    "$wine64" rundll32 "$driver_windows",install quiet </dev/null
    driver_windows=$(demo_reg query 'HKLM\Software\ODBC\ODBCINST.INI\Lumetra ODBC Driver' /v Driver |
                     sed -n 's/^ *Driver *REG_SZ *//p' | tr -d '\r')
    local installed='C:\windows\system32\LumetraOdbcDriver.dll'
    if [ "$driver_windows" != "$installed" ] && [ -f "$WINEPREFIX/drive_c/windows/system32/LumetraOdbcDriver.dll" ]; then
      # Wine's SQLInstallDriverExW puts the driver directory in front of the
      # full path it is given (Windows does not), so the registered path is
      # doubled and the installer could not load the setup module to make
      # the data source.  Register the installed copy's real path instead.
      driver_windows=$installed
      demo_reg add 'HKLM\Software\ODBC\ODBCINST.INI\Lumetra ODBC Driver' /v Driver /d "$driver_windows" /f >/dev/null
      demo_reg add 'HKLM\Software\ODBC\ODBCINST.INI\Lumetra ODBC Driver' /v Setup /d "$driver_windows" /f >/dev/null
      dsn_request=add-sys
      replace=(--replace)
    fi
  else
    # Registered directly, as the installation would: the driver under its
    # name and the system data source of the driver.
    local inst='HKLM\Software\ODBC\ODBCINST.INI'
    demo_reg add "$inst\\ODBC Drivers" /v "Lumetra ODBC Driver" /d Installed /f >/dev/null
    demo_reg add "$inst\\Lumetra ODBC Driver" /v Driver /d "$driver_windows" /f >/dev/null
    demo_reg add "$inst\\Lumetra ODBC Driver" /v Setup /d "$driver_windows" /f >/dev/null
    demo_reg add 'HKLM\Software\ODBC\ODBC.INI\ODBC Data Sources' /v "Lumetra ODBC Datasource" \
      /d "Lumetra ODBC Driver" /f >/dev/null
    demo_reg add 'HKLM\Software\ODBC\ODBC.INI\Lumetra ODBC Datasource' /v Driver /d "$driver_windows" /f >/dev/null
  fi
  # The data source's database.  The hosted driver is a Linux library here,
  # so it takes the file's Unix path.
  if grep -qw ConfigDSNW <<<"$exports"; then
    # As a person would: the driver's own ConfigDSNW, through the installer.
    "$wine64" "$folder/odbcq.exe" --configure "$dsn_request" "${replace[@]}" "Lumetra ODBC Driver" \
      "DSN=Lumetra ODBC Datasource;DBQ=$sample" </dev/null
  else
    # Wine's installer library reads ODBC.INI only from the user's registry
    # (Windows reads the system data sources too), so the value goes to both.
    local odbc_ini
    for odbc_ini in 'HKLM\Software\ODBC\ODBC.INI' 'HKCU\Software\ODBC\ODBC.INI'; do
      demo_reg add "$odbc_ini\Lumetra ODBC Datasource" /v DBQ /d "$sample" /f >/dev/null
    done
  fi
}

# The 64-bit reg: Debian's wine would start the 32-bit one, which writes the
# 32-bit view of the registry.
demo_reg() { "$wine64" reg "$@" </dev/null; }

# Runs a program of the driver's folder with its arguments, output through a
# pipe (odbcq then writes UTF-8, which keeps the names intact), waits for the
# Wine server to finish and exits with the program's status.
run_demo_program() {
  local program=$1
  shift
  set +e
  "$wine64" "$folder/$program" "$@" </dev/null | cat
  local status=${PIPESTATUS[0]}
  set -e
  wineserver -w
  exit "$status"
}
