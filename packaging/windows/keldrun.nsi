; Keldrun's Windows installer, built on Linux with makensis (Debian's nsis) by
; the target "installer" of the windows preset. Defines: VERSION (x.y.z),
; KELDRUN_EXE, REPORT_EXE, HELPER_EXE (keldrun-install-helper.exe, run from
; the temporary plug-in folder, never installed), SAMPLE_INI, OUTFILE.
;
; Command line: /S silent; /D=DIR the installation directory (last, no
; quotes); /AUTOSTART=1 or /AUTOSTART=0 starts Keldrun at every login or not
; (default 1; an update without it keeps the current choice); /SERVICE=1 or
; /SERVICE=0 installs Keldrun as the Windows service "Keldrun" or not (default
; 0; an update without it keeps the current choice). With the service there is
; no autostart at login: the service collects with nobody logged in.
; /COLLECTOR=ACCOUNT: the user or group whose Keldrun, started at login or from
; the Start menu, writes the statistics (default: the account running the
; installer); /REPORTWRITER=ACCOUNT: the user or group that writes the report
; (default: nobody but administrators and SYSTEM). ACCOUNT is a name or a SID;
; an update without them keeps the current choice.
;
; Installs keldrun.exe, keldrun-report.exe and, only where there is none yet,
; Tavimo.ini, into the installation directory; a Start-menu folder; the
; autostart as the value "Keldrun" of HKLM\...\CurrentVersion\Run, or the
; service (delayed automatic start, account LocalService, restarted after a
; crash, lines in the event log). Rights, set explicitly wherever the folders
; are, nothing inherited from above (a volume root lets every user modify):
; the installation directory: administrators and SYSTEM full control, users
; read and run; C:\ProgramData\Keldrun (statistics): the same, plus modify for
; the collecting account (LocalService with the service, else /COLLECTOR);
; C:\ProgramData\Keldrun\Berichte (report): administrators, SYSTEM, the
; collecting account and /REPORTWRITER, nobody else, since reports name users
; and hosts. The installer makes these folders itself, owned by
; Administrators; one that is there already is taken only when it is
; Keldrun's own from an earlier installation (owner Administrators or SYSTEM,
; no junction or link), else the installation stops before anything is
; changed. The uninstaller removes all of it but Tavimo.ini (and so its
; directory) and the statistics.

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
!define HELPER "$PLUGINSDIR\keldrun-install-helper.exe"
; Access lists as security descriptor strings, by SID so that they hold in
; every Windows language: SY SYSTEM, BA Administrators, BU Users, LS
; LocalService; FA full control, 0x1301bf modify, 0x1200a9 read and run;
; OICI inherited by the files and folders inside.
!define ADMINS_FULL "(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
!define MODIFY "A;OICI;0x1301bf;;;"
!define USERS_READ "(A;OICI;0x1200a9;;;BU)"

; The user tokens of the interactive Keldruns the update closed, kept in this
; process for their restart (keldrun-install-helper close / restart).
Var RestartTokens
; SIDs of /COLLECTOR and /REPORTWRITER ("" for none).
Var CollectorSid
Var ReportWriterSid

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

; Asks the Keldrun of $INSTDIR to end, and only that one (the service through
; the service control manager, an interactive one with WM_CLOSE as closing its
; window: both finish their cycle); copies in other directories keep running.
; Keeps the closed interactive ones' users in $RestartTokens and waits up to a
; minute more until the program file can be replaced. A Keldrun it cannot end
; (another user's in his session, one suspended or hanging) is named, with
; the offer to try again once it is closed; a silent run stops at once.
!macro CLOSE_RUNNING_KELDRUN un
Function ${un}CloseRunningKeldrun
  StrCpy $RestartTokens ""
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\keldrun.exe"
      Return
    ${EndIf}
    System::Call 'kernel32::GetCurrentProcessId() i.r0'
    nsExec::ExecToStack '"${HELPER}" close "$INSTDIR" $0'
    Pop $0
    Pop $1
    ${If} $0 == 0
      ${If} $1 != ""
        StrCpy $RestartTokens "$RestartTokens $1"
      ${EndIf}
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
          ${Break}
        ${EndIf}
        Sleep 500
      ${Loop}
      StrCpy $1 "Keldrun läuft noch und kann nicht ersetzt werden: $INSTDIR\keldrun.exe"
    ${ElseIf} $0 != 3
      MessageBox MB_OK|MB_ICONSTOP "Keldrun in $INSTDIR lässt sich nicht beenden: $1" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$1$\r$\nWiederholen, sobald es beendet ist." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 2
    Quit
    retry:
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

; FOLDER path sddl: creates the folder `path` owned by Administrators with
; the protected access list `sddl`, or gives it that owner and list when it
; is Keldrun's own from an earlier installation; a folder another account
; owns, or a junction, is refused.
!macro FOLDER path sddl
  nsExec::ExecToStack '"${HELPER}" folder "${path}" "${sddl}"'
  Pop $0
  Pop $1
  ${If} $0 != 0
    !insertmacro FAIL "$1"
  ${EndIf}
!macroend

; CHECK_FOLDER path: refuses an existing `path` that FOLDER would refuse,
; before anything is changed.
!macro CHECK_FOLDER path
  nsExec::ExecToStack '"${HELPER}" check "${path}"'
  Pop $0
  Pop $1
  ${If} $0 != 0
    !insertmacro FAIL "$1"
  ${EndIf}
!macroend

; Rights of the data folder and its report folder; $0: the SID of the
; account that collects. Users may read the statistics (and the service's
; latest line), not the reports.
Function SecureDataFolders
  StrCpy $2 $0
  !insertmacro FOLDER "$APPDATA\Keldrun" "D:P${ADMINS_FULL}(${MODIFY}$2)${USERS_READ}"
  StrCpy $3 ""
  ${If} $ReportWriterSid != ""
    StrCpy $3 "(${MODIFY}$ReportWriterSid)"
  ${EndIf}
  !insertmacro FOLDER "$APPDATA\Keldrun\Berichte" "D:P${ADMINS_FULL}(${MODIFY}$2)$3"
FunctionEnd

; ACCOUNT_SID option register: the SID of the account named by /option=, else
; the one kept by the last installation, else "" (empty on the stack).
!macro ACCOUNT_SID option register
  ReadRegStr $R1 HKLM "Software\Keldrun" "${register}"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/${option}=" $R0
  ${IfNot} ${Errors}
    nsExec::ExecToStack '"${HELPER}" sid "$R0"'
    Pop $R2
    Pop $R1
    ${If} $R2 != 0
      !insertmacro FAIL "/${option}=$R0: $R1"
    ${EndIf}
  ${EndIf}
  Push $R1
!macroend

Section "Keldrun" SecKeldrun
  SectionIn RO
  ; Folders a user made beforehand, or junctions, are refused before
  ; anything is changed.
  !insertmacro CHECK_FOLDER "$INSTDIR"
  !insertmacro CHECK_FOLDER "$APPDATA\Keldrun"
  !insertmacro CHECK_FOLDER "$APPDATA\Keldrun\Berichte"
  ; The rights below replace those of everything in the directory: only a
  ; new or empty one, or Keldrun's own (an earlier installation's, or the
  ; Tavimo.ini an uninstallation left), is taken.
  ${DirState} "$INSTDIR" $0
  ${If} $0 == 1
  ${AndIfNot} ${FileExists} "$INSTDIR\keldrun.exe"
  ${AndIfNot} ${FileExists} "$INSTDIR\Tavimo.ini"
    !insertmacro FAIL "$INSTDIR ist nicht leer und enthält kein Keldrun. Keldrun braucht ein eigenes Verzeichnis, da es ihm eigene Rechte gibt."
  ${EndIf}
  Call CloseRunningKeldrun
  ; Before the files, so that new ones inherit the rights; Windows passes
  ; them on to the files an update replaces in place.
  !insertmacro FOLDER "$INSTDIR" "D:P${ADMINS_FULL}${USERS_READ}"
  SetOutPath "$INSTDIR"
  File "/oname=keldrun.exe" "${KELDRUN_EXE}"
  File "/oname=keldrun-report.exe" "${REPORT_EXE}"
  ; The administrator's Tavimo.ini is never replaced.
  ${IfNot} ${FileExists} "$INSTDIR\Tavimo.ini"
    File "/oname=Tavimo.ini" "${SAMPLE_INI}"
  ${EndIf}
  ; Where the sample Tavimo.ini puts the statistics, and the report in
  ; Berichte: open to administrators only until the collecting account is
  ; known.
  !insertmacro FOLDER "$APPDATA\Keldrun" "D:P${ADMINS_FULL}${USERS_READ}"
  !insertmacro FOLDER "$APPDATA\Keldrun\Berichte" "D:P${ADMINS_FULL}"
  WriteRegStr HKLM "Software\Keldrun" "Collector" $CollectorSid
  WriteRegStr HKLM "Software\Keldrun" "ReportWriter" $ReportWriterSid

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
  ; The service's account collects (the Start-menu entry reads the service's
  ; latest line in the data folder).
  StrCpy $0 "LS"
  Call SecureDataFolders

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
; update); the service excludes the autostart. Without the service, the
; account of /COLLECTOR collects; a Keldrun the update closed starts again for
; its user (not while the service runs: it would only say so).
Section "-AutostartOff"
  ${IfNot} ${SectionIsSelected} ${SecAutostart}
  ${OrIf} ${SectionIsSelected} ${SecService}
    DeleteRegValue HKLM "${RUN_KEY}" "Keldrun"
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecService}
    Call RemoveService
    StrCpy $0 $CollectorSid
    Call SecureDataFolders
  ${EndIf}
  ${If} $RestartTokens != ""
    System::Call 'kernel32::GetCurrentProcessId() i.r0'
    nsExec::ExecToStack '"${HELPER}" restart "$INSTDIR" $0 $RestartTokens'
    Pop $0
    Pop $1
    ${If} $0 != 0
      DetailPrint "Keldrun startet nicht wieder: $1"
    ${EndIf}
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
  InitPluginsDir
  File "/oname=${HELPER}" "${HELPER_EXE}"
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
  !insertmacro ACCOUNT_SID COLLECTOR Collector
  Pop $CollectorSid
  ; A new installation: the account that installs (run by an administrator
  ; for himself, that is his own Keldrun).
  ${If} $CollectorSid == ""
    nsExec::ExecToStack '"${HELPER}" sid'
    Pop $0
    Pop $CollectorSid
    ${If} $0 != 0
      !insertmacro FAIL "Der installierende Benutzer ist nicht festzustellen: $CollectorSid"
    ${EndIf}
  ${EndIf}
  !insertmacro ACCOUNT_SID REPORTWRITER ReportWriter
  Pop $ReportWriterSid
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  InitPluginsDir
  File "/oname=${HELPER}" "${HELPER_EXE}"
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
