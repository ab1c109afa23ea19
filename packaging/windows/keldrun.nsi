; Keldrun's Windows installer, built on Linux with makensis (Debian's nsis) by
; the target "installer" of the windows preset. Defines: VERSION (x.y.z),
; KELDRUN_EXE, REPORT_EXE, SAMPLE_INI, OUTFILE.
;
; Command line: /S silent; /D=DIR the installation directory (last, no
; quotes); /AUTOSTART=1 or /AUTOSTART=0 starts Keldrun at every login or not
; (default 1; an update without it keeps the current choice).
;
; Installs keldrun.exe, keldrun-report.exe and, only where there is none yet,
; Tavimo.ini, into the installation directory; a Start-menu folder; the
; autostart as the value "Keldrun" of HKLM\...\CurrentVersion\Run. The
; uninstaller removes all of it but Tavimo.ini (and so its directory) and the
; statistics.

; 64-bit, like the programs: runs without 32-bit Windows support (WoW64).
Target amd64-unicode
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Keldrun"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Keldrun ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Keldrun"
InstallDirRegKey HKLM "Software\Keldrun" "InstallDir"
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma
BrandingText "Keldrun ${VERSION}"

!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductName" "Keldrun"
VIAddVersionKey /LANG=${LANG_GERMAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_GERMAN} "FileDescription" "Keldrun ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_GERMAN} "CompanyName" "Keldrun"
VIAddVersionKey /LANG=${LANG_GERMAN} "LegalCopyright" "Keldrun"

; Asks a running Keldrun to end (WM_CLOSE, as closing its window: it finishes
; its cycle) and waits up to a minute until its program file can be replaced.
!macro CLOSE_RUNNING_KELDRUN un
Function ${un}CloseRunningKeldrun
  ${IfNot} ${FileExists} "$INSTDIR\keldrun.exe"
    Return
  ${EndIf}
  nsExec::Exec '"$SYSDIR\taskkill.exe" /im keldrun.exe'
  Pop $0
  StrCpy $1 0
  ${Do}
    ; A running program's file cannot be opened for writing (it can be
    ; renamed, though).
    ClearErrors
    FileOpen $2 "$INSTDIR\keldrun.exe" a
    ${IfNot} ${Errors}
      FileClose $2
      Return
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 120
      MessageBox MB_OK|MB_ICONSTOP "Keldrun läuft noch und kann nicht ersetzt werden: $INSTDIR\keldrun.exe" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_KELDRUN ""
!insertmacro CLOSE_RUNNING_KELDRUN "un."

Section "Keldrun" SecKeldrun
  SectionIn RO
  SetOutPath "$INSTDIR"
  Call CloseRunningKeldrun
  File "/oname=keldrun.exe" "${KELDRUN_EXE}"
  File "/oname=keldrun-report.exe" "${REPORT_EXE}"
  ; The administrator's Tavimo.ini is never replaced.
  ${IfNot} ${FileExists} "$INSTDIR\Tavimo.ini"
    File "/oname=Tavimo.ini" "${SAMPLE_INI}"
  ${EndIf}
  ; Where the sample Tavimo.ini puts the report and the statistics.
  CreateDirectory "$APPDATA\Keldrun"

  CreateDirectory "$SMPROGRAMS\Keldrun"
  CreateShortcut "$SMPROGRAMS\Keldrun\Keldrun.lnk" "$INSTDIR\keldrun.exe"
  CreateShortcut "$SMPROGRAMS\Keldrun\Tavimo.ini bearbeiten.lnk" "$WINDIR\notepad.exe" \
    '"$INSTDIR\Tavimo.ini"'

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "Software\Keldrun" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Keldrun"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Keldrun"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\keldrun.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Beim Anmelden starten" SecAutostart
  WriteRegStr HKLM "${RUN_KEY}" "Keldrun" '"$INSTDIR\keldrun.exe"'
SectionEnd

; Last: an autostart that was not chosen is removed (also by an update).
Section "-AutostartOff"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
    DeleteRegValue HKLM "${RUN_KEY}" "Keldrun"
  ${EndIf}
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Keldrun braucht ein 64-Bit-Windows." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  ; An update keeps the current autostart choice unless told otherwise.
  ReadRegStr $0 HKLM "Software\Keldrun" "InstallDir"
  ${If} $0 != ""
    ReadRegStr $1 HKLM "${RUN_KEY}" "Keldrun"
    ${If} $1 == ""
      !insertmacro UnselectSection ${SecAutostart}
    ${EndIf}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "1"
      !insertmacro SelectSection ${SecAutostart}
    ${ElseIf} $1 == "0"
      !insertmacro UnselectSection ${SecAutostart}
    ${Else}
      MessageBox MB_OK|MB_ICONSTOP "/AUTOSTART=$1: erlaubt sind /AUTOSTART=1 und /AUTOSTART=0." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningKeldrun
  Delete "$INSTDIR\keldrun.exe"
  Delete "$INSTDIR\keldrun-report.exe"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Keldrun\Keldrun.lnk"
  Delete "$SMPROGRAMS\Keldrun\Tavimo.ini bearbeiten.lnk"
  RMDir "$SMPROGRAMS\Keldrun"
  DeleteRegValue HKLM "${RUN_KEY}" "Keldrun"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Keldrun"
  ; Only when empty: Tavimo.ini stays, and so does its directory.
  RMDir "$INSTDIR"
SectionEnd
