; Keldrun's Windows installer, built on Linux with makensis (Debian's nsis) by
; the target "installer" of the windows preset. Defines: VERSION (x.y.z),
; KELDRUN_EXE, REPORT_EXE, SAMPLE_INI, OUTFILE.
;
; Command line: /S silent; /D=DIR the installation directory (last, no
; quotes); /AUTOSTART=1 or /AUTOSTART=0 starts Keldrun at every login or not
; (default 1; an update without it keeps the current choice); /SERVICE=1 or
; /SERVICE=0 installs Keldrun as the Windows service "Keldrun" or not (default
; 0; an update without it keeps the current choice). With the service there is
; no autostart at login: the service collects with nobody logged in.
;
; Installs keldrun.exe, keldrun-report.exe and, only where there is none yet,
; Tavimo.ini, into the installation directory; a Start-menu folder; the
; autostart as the value "Keldrun" of HKLM\...\CurrentVersion\Run, or the
; service (delayed automatic start, account LocalService, restarted after a
; crash, lines in the event log) with its data folder C:\ProgramData\Keldrun
; writable only by administrators and the service. The uninstaller removes all
; of it but Tavimo.ini (and so its directory) and the statistics.

; 64-bit, like the programs: runs without 32-bit Windows support (WoW64).
Target amd64-unicode
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Keldrun"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\Keldrun"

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

; Asks a running Keldrun to end (the service through the service control
; manager, an interactive one with WM_CLOSE as closing its window: both finish
; their cycle) and waits up to a minute until its program file can be replaced.
!macro CLOSE_RUNNING_KELDRUN un
Function ${un}CloseRunningKeldrun
  ${IfNot} ${FileExists} "$INSTDIR\keldrun.exe"
    Return
  ${EndIf}
  ; Fails harmlessly when there is no service or it does not run.
  nsExec::Exec '"$SYSDIR\sc.exe" stop Keldrun'
  Pop $0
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

; Removes the service "Keldrun" (stopped already by CloseRunningKeldrun) and
; its event source; the event log keeps the lines written so far.
!macro REMOVE_SERVICE un
Function ${un}RemoveService
  nsExec::Exec '"$SYSDIR\sc.exe" query Keldrun'
  Pop $0
  ${If} $0 == 0
    nsExec::ExecToLog '"$SYSDIR\sc.exe" delete Keldrun'
    Pop $0
  ${EndIf}
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
FunctionEnd
!macroend
!insertmacro REMOVE_SERVICE ""
!insertmacro REMOVE_SERVICE "un."

; Stops the installation with `text` and the exit status 2.
!macro FAIL text
  MessageBox MB_OK|MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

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

Section /o "Als Windows-Dienst (sammelt auch ohne Anmeldung)" SecService
  ; The data folder of the sample Tavimo.ini: full control for
  ; administrators and SYSTEM, modify for the service's account
  ; (LocalService), read for users (the Start-menu entry reads the service's
  ; latest line there). SIDs, so that it works in every Windows language.
  CreateDirectory "$APPDATA\Keldrun"
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$APPDATA\Keldrun" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-19:(OI)(CI)M *S-1-5-32-545:(OI)(CI)RX'
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL "Die Rechte von $APPDATA\Keldrun lassen sich nicht setzen (icacls: $0)."
  ${EndIf}

  ; The program path quoted: unquoted, a path with blanks lets whoever may
  ; write C:\Program.exe run code as the service.
  nsExec::Exec '"$SYSDIR\sc.exe" query Keldrun'
  Pop $0
  ${If} $0 != 0
    nsExec::ExecToLog '"$SYSDIR\sc.exe" create Keldrun binPath= "\"$INSTDIR\keldrun.exe\" --service" start= auto obj= "NT AUTHORITY\LocalService" DisplayName= Keldrun'
    Pop $0
    ${If} $0 != 0
      !insertmacro FAIL "Der Dienst Keldrun lässt sich nicht einrichten (sc create: $0)."
    ${EndIf}
  ${EndIf}
  nsExec::ExecToLog '"$SYSDIR\sc.exe" description Keldrun "Erfasst die Nutzung von Floating-Lizenzen aus dem Statusbericht des Lizenzservers (Tavimo.ini in $INSTDIR)."'
  Pop $0
  ; Restarted one minute after a crash, and again after each further one;
  ; the count of failures starts anew after a day without one.
  nsExec::ExecToLog '"$SYSDIR\sc.exe" failure Keldrun reset= 86400 actions= restart/60000/restart/60000/restart/60000'
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL "Die Wiederherstellung des Dienstes Keldrun lässt sich nicht einrichten (sc failure: $0)."
  ${EndIf}
  ; Three minutes at shutdown to finish a cycle (Windows waits 10 s by
  ; default) and the delayed automatic start, through the service control
  ; manager's API: sc.exe cannot set the former. A service without the delay
  ; still starts with Windows, so its failure (Wine knows no delayed start)
  ; only gets a line.
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 0xF003F) p.r1'
  System::Call 'advapi32::OpenServiceW(p r1, w "Keldrun", i 0xF01FF) p.r2'
  System::Call '*(i 180000) p.r3'
  System::Call 'advapi32::ChangeServiceConfig2W(p r2, i 7, p r3) i.r4'
  System::Call '*$3(i 1)'
  System::Call 'advapi32::ChangeServiceConfig2W(p r2, i 3, p r3) i.r5'
  System::Free $3
  System::Call 'advapi32::CloseServiceHandle(p r2)'
  System::Call 'advapi32::CloseServiceHandle(p r1)'
  ${If} $4 == 0
    !insertmacro FAIL "Die Frist des Dienstes Keldrun beim Herunterfahren lässt sich nicht einrichten."
  ${EndIf}
  ${If} $5 == 0
    DetailPrint "Der Dienst Keldrun startet ohne Verzögerung: der verzögerte Start lässt sich nicht einrichten."
  ${EndIf}

  ; The event log shows the lines through keldrun.exe's message table.
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\keldrun.exe"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7

  nsExec::ExecToLog '"$SYSDIR\sc.exe" start Keldrun'
  Pop $0
  ${If} $0 != 0
    !insertmacro FAIL "Der Dienst Keldrun startet nicht (sc start: $0). Die Ereignisanzeige (Anwendung, Quelle Keldrun) sagt warum."
  ${EndIf}
SectionEnd

; Last: an autostart or a service that was not chosen is removed (also by an
; update); the service excludes the autostart.
Section "-AutostartOff"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
  ${OrIf} ${SectionIsSelected} ${SecService}
    DeleteRegValue HKLM "${RUN_KEY}" "Keldrun"
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecService}
    Call RemoveService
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
    nsExec::Exec '"$SYSDIR\sc.exe" query Keldrun'
    Pop $1
    ${If} $1 == 0
      !insertmacro SelectSection ${SecService}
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
  ClearErrors
  ${GetOptions} $0 "/SERVICE=" $1
  ${IfNot} ${Errors}
    ${If} $1 == "1"
      !insertmacro SelectSection ${SecService}
    ${ElseIf} $1 == "0"
      !insertmacro UnselectSection ${SecService}
    ${Else}
      !insertmacro FAIL "/SERVICE=$1: erlaubt sind /SERVICE=1 und /SERVICE=0."
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningKeldrun
  Call un.RemoveService
  Delete "$APPDATA\Keldrun\Keldrun-Dienst.txt"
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
