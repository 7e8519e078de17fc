; The Windows installer of Tessaloom, built on Linux by Debian's makensis:
;   makensis -DVERSION=0.1.0 -DSTAGE=dir -DOUTFILE=Tessaloom-Setup-0.1.0.exe tessaloom.nsi
; STAGE holds what is installed, laid out as in the program's folder: the
; programs, the DLLs they load, Qt's plugins and the texts. Every file in it
; is installed, and the uninstaller removes exactly those.
; Silent: Tessaloom-Setup-<version>.exe /S [/D=C:\folder] and Uninstall.exe /S.

; A 64-bit installer: Windows on x86-64 only, as the program (and Wine
; without its 32-bit half runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef STAGE
  !error "STAGE is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "Tessaloom-Setup-${VERSION}.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaloom"

!include "MUI2.nsh"

Name "Tessaloom ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tessaloom"
InstallDirRegKey HKLM "Software\Tessaloom" "InstallDir"
BrandingText "Tessaloom ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tessaloom"
VIAddVersionKey "FileDescription" "Tessaloom installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Tessaloom's authors, see COPYRIGHT.txt"

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tessaloom.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Tessaloom"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Tessaloom" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The Start menu for every user, as the program is installed for all.
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Tessaloom"
  CreateShortcut "$SMPROGRAMS\Tessaloom\Tessaloom.lnk" "$INSTDIR\tessaloom.exe" "" \
                 "$INSTDIR\tessaloom.exe" 0 SW_SHOWNORMAL "" "Control panel for the interface box"
  CreateShortcut "$SMPROGRAMS\Tessaloom\Uninstall Tessaloom.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "Software\Tessaloom" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tessaloom"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tessaloom"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tessaloom.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Exactly what was installed (the list is made from the stage at build
  ; time), then the folders if they are empty: nothing the user put there
  ; goes with them.
  !include "${STAGE}.files.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  !include "${STAGE}.dirs.nsh"
  RMDir "$INSTDIR"

  SetShellVarContext all
  Delete "$SMPROGRAMS\Tessaloom\Tessaloom.lnk"
  Delete "$SMPROGRAMS\Tessaloom\Uninstall Tessaloom.lnk"
  RMDir "$SMPROGRAMS\Tessaloom"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Tessaloom"
SectionEnd
