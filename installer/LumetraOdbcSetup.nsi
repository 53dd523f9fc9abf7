; LumetraOdbcSetup-<version>.exe, the Windows installer of the driver.
;
; It puts LumetraOdbcDriver.dll, its 32-bit server LumetraOdbcJetServer8x86.exe
; and the query tool odbcq.exe into "<64-bit Program Files>\Lumetra ODBC",
; then lets the DLL install itself with its own rundll32 entry point, run
; from that folder: a first install registers the driver, copies the DLL and
; the server into the driver directory and makes the default data source; an
; install over an installed driver replaces the installed DLL and server and
; keeps the registration and the data sources.  The uninstaller runs the
; DLL's uninstall and removes the folder.  /S installs and uninstalls
; silently.
;
; The installer is a 32-bit program: it turns off the file system redirection
; of 32-bit programs to reach the 64-bit rundll32, and works in the 64-bit
; view of the registry, where the 64-bit ODBC configuration lives.
;
; The pages: welcome, licence, folder, progress, and a finish page that
; says what comes next (a data source).  The folder of an installed copy is
; remembered, so that running the installer again upgrades it in place
; whatever /D= the first run was given.
;
; The build passes VERSION, DRIVER_DLL, SERVER_EXE, ODBCQ_EXE, LICENSE_FILE
; and OUTFILE (makensis -D...).

Unicode true
!include "LogicLib.nsh"
!include "x64.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"

!ifndef VERSION | DRIVER_DLL | SERVER_EXE | ODBCQ_EXE | LICENSE_FILE | OUTFILE
  !error "makensis needs -DVERSION, -DDRIVER_DLL, -DSERVER_EXE, -DODBCQ_EXE, -DLICENSE_FILE and -DOUTFILE"
!endif

!define PRODUCT "Lumetra ODBC"
!define DRIVER_NAME "Lumetra ODBC Driver"
!define PUBLISHER "Lumetra"
!define DRIVERS_KEY "Software\ODBC\ODBCINST.INI\ODBC Drivers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\LumetraOdbc"
!define RUNDLL32 "$WINDIR\system32\rundll32.exe"

Name "${DRIVER_NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${DRIVER_NAME} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_FINISHPAGE_TITLE "${DRIVER_NAME} is installed"
!define MUI_FINISHPAGE_TEXT "${DRIVER_NAME} ${VERSION} is registered with ODBC.$\r$\n$\r$\nNext, make a data source for your Access file: in the 64-bit ODBC Data Source Administrator (odbcad32.exe), add a data source with the driver $\"${DRIVER_NAME}$\", or use odbcq.exe --configure in $INSTDIR. The README tells how to connect from an application."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Deletes a file, waiting up to 5 s for a program that still runs from it
; (the server of the rundll32 just ended needs a moment to go); failing
; that, the file goes at the next restart.
!macro DeleteWhenFree path
  StrCpy $1 0
  ${Do}
    Delete "${path}"
    ${IfNot} ${FileExists} "${path}"
      ${ExitDo}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > 50
      Delete /REBOOTOK "${path}"
      ${ExitDo}
    ${EndIf}
    Sleep 100
  ${Loop}
!macroend

; $0: "Installed" when the ODBC installer lists the driver.
!macro ReadDriverRegistration
  ReadRegStr $0 HKLM "${DRIVERS_KEY}" "${DRIVER_NAME}"
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${DRIVER_NAME} is a driver for 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ; An installed copy is upgraded where it is, unless /D= names a folder.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $INSTDIR == "$PROGRAMFILES64\${PRODUCT}"
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Section "${DRIVER_NAME}"
  ${DisableX64FSRedirection}
  SetOutPath "$INSTDIR"
  File "/oname=LumetraOdbcDriver.dll" "${DRIVER_DLL}"
  File "/oname=LumetraOdbcJetServer8x86.exe" "${SERVER_EXE}"
  File "/oname=odbcq.exe" "${ODBCQ_EXE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; From the folder that holds the DLL and its server (SetOutPath made it
  ; the current directory), so that an install over an installed driver
  ; replaces both installed files.  "quiet" hides the "Info" message; the
  ; driver's error messages still show.
  DetailPrint "Registering ${DRIVER_NAME} with ODBC"
  SetDetailsPrint none
  ExecWait '"${RUNDLL32}" "$INSTDIR\LumetraOdbcDriver.dll",install quiet'
  SetDetailsPrint both
  !insertmacro ReadDriverRegistration
  ${If} $0 != "Installed"
    MessageBox MB_ICONSTOP "${DRIVER_NAME} could not be registered with the ODBC installer." /SD IDOK
    Abort "${DRIVER_NAME} is not registered."
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${DRIVER_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  ; "Apps & features" shows the size, in kilobytes.
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  ${DisableX64FSRedirection}
  ; Not inside the folder about to be removed.
  SetOutPath "$TEMP"
  DetailPrint "Removing ${DRIVER_NAME} from ODBC"
  SetDetailsPrint none
  ExecWait '"${RUNDLL32}" "$INSTDIR\LumetraOdbcDriver.dll",uninstall quiet'
  SetDetailsPrint both
  !insertmacro ReadDriverRegistration
  ${If} $0 == "Installed"
    MessageBox MB_ICONSTOP "${DRIVER_NAME} could not be removed from the ODBC installer." /SD IDOK
    Abort "${DRIVER_NAME} is still registered."
  ${EndIf}

  !insertmacro DeleteWhenFree "$INSTDIR\LumetraOdbcJetServer8x86.exe"
  !insertmacro DeleteWhenFree "$INSTDIR\LumetraOdbcDriver.dll"
  Delete "$INSTDIR\odbcq.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
