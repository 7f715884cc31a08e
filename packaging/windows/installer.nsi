; The per-user installer of the Windows programs: no administrator rights, everything below the
; user's own folders and registry hive. Built with makensis on Debian by make-installer.sh, which
; gives these defines:
;   VERSION        the programs' version, e.g. 2020.1.7
;   OUTFILE        the installer to write
;   LISTS          folder with the generated files.nsh (File lines), unfiles.nsh (Delete and RMDir
;                  lines: exactly what files.nsh installs) and size.nsh (SIZE_KB)
;   ICON           optional: icon of the installer and the uninstaller
;   SIGN_COMMAND   optional: command that signs a program in place, applied to the uninstaller
;                  before it is packed into the installer

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestSupportedOS all
SetCompressor /SOLID lzma

!define PRODUCT "ZOL KE Firmware Update"
!define PUBLISHER "Quendaro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZolKeFirmwareUpdate"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define BENCH_SHORTCUT "$SMPROGRAMS\ZOL KE Bench.lnk"
!include "${LISTS}/size.nsh"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright ${PUBLISHER}"

!ifdef SIGN_COMMAND
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif

!include "MUI2.nsh"
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
; Only pages built into NSIS: Debian's nsis has no plug-ins for 64-bit installers.
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; An installed version (this one or another) is removed first by its own uninstaller, so that
; files that a newer version no longer has do not stay behind. "_?=" runs the uninstaller in place
; and waits for it (otherwise it copies itself to TEMP and returns at once); it cannot delete
; itself then, so that is done here. Its last step removes the uninstall entry: while the entry is
; still there it has not run through (it could not be started, or ended early), and it is tried
; again, three times in all.
Function RemovePrevious
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $0 "" done
  IfFileExists "$0\uninstall.exe" 0 done
  DetailPrint "Removing the installed version from $0"
  StrCpy $2 0
  again:
  IntOp $2 $2 + 1
  ClearErrors
  ExecWait '"$0\uninstall.exe" /S _?=$0' $1
  IfErrors 0 +2
  StrCpy $1 "not started"
  ReadRegStr $3 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCmp $3 "" removed
  DetailPrint "The installed version's uninstaller ended with $1 (try $2)"
  IntCmp $2 3 removed
  Sleep 1000
  Goto again
  removed:
  Delete "$0\uninstall.exe"
  RMDir "$0"
  done:
FunctionEnd

Section "Programs" main
  SectionIn RO
  Call RemovePrevious
  !include "${LISTS}/files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\zol-ke-update.exe" "" "$INSTDIR\zol-ke-update.exe" 0 \
    SW_SHOWNORMAL "" "Update the communication unit of a ZOL data logger"
  CreateShortcut "${BENCH_SHORTCUT}" "$INSTDIR\zol-ke-bench.exe" "" "$INSTDIR\zol-ke-bench.exe" 0 \
    SW_SHOWNORMAL "" "Update every ZOL data logger plugged into this PC"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zol-ke-update.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes exactly what the installer put there: its files by name, then its folders only when they
; are empty. Whatever else is in the folder (a history file, settings, anything a user put there)
; stays, and the folder with it.
Section "Uninstall"
  !include "${LISTS}/unfiles.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  Delete "${BENCH_SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
