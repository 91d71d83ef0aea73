; The Windows Setup of ProgramQ7Twin, built on Linux with makensis (Debian's nsis):
;
;   makensis -DVERSION=3.70.1 -DTITLE=<title> -DLISTS=<folder> -DICON=<programq7twin.ico> -DOUTFILE=<setup.exe> \
;            packaging/windows/ProgramQ7Twin.nsi
;
; LISTS holds install-files.nsh and uninstall-files.nsh (scripts/windows/package.sh writes them
; from the zip's folder): the first names each file of the program, Qt, the MinGW runtime and the
; read-me, the second removes exactly those, so the uninstaller takes away what the Setup put
; there and nothing else.
;
; Per-user by default, without administrator rights, into the user's programs folder. "/AllUsers"
; (or the choice on the first page) installs for everyone, into Program Files, and asks for
; administrator rights. The database lives in a data folder that a page of its own picks (the
; user's Documents by default); the Start menu shortcut starts the program there. Neither an
; upgrade nor the uninstaller ever touches that folder.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!ifndef VERSION | TITLE | LISTS | ICON | OUTFILE
  !error "VERSION, TITLE, LISTS, ICON and OUTFILE must be defined"
!endif

!define PRODUCT "ProgramQ7Twin"
!define PUBLISHER "ProgramQ7Twin"
!define EXE "ProgramQ7Twin.exe"
!define SETTINGS_KEY "Software\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SHORTCUT "${TITLE}.lnk"

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir ""
RequestExecutionLevel user
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${TITLE}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка: ${TITLE}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${PUBLISHER}"

Var AllUsers      ; 1: for everyone (Program Files, HKLM, the common Start menu)
Var DataDir       ; where the database lives: the shortcut's working folder
Var ModeCurrent   ; the radio buttons of the first page
Var ModeAll

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Page custom ModePage ModePageLeave

!define MUI_PAGE_HEADER_TEXT "Папка программы"
!define MUI_PAGE_HEADER_SUBTEXT "Выберите папку, в которую будет установлена программа."
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_HEADER_TEXT "Папка данных"
!define MUI_PAGE_HEADER_SUBTEXT "Выберите папку, в которой будет храниться база устройств."
!define MUI_DIRECTORYPAGE_TEXT_TOP "База устройств (файл InfoProgram.Rxd) хранится в этой папке, и ярлык в меню «Пуск» запускает программу в ней. Если у вас уже есть база прежней версии (InfoProgram.Rxd или ProgramInfo.Rxd), укажите её папку: записи будут перенесены при первом запуске. Удаление программы эту папку не затрагивает."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Папка данных"
!define MUI_DIRECTORYPAGE_VARIABLE $DataDir
!define MUI_PAGE_CUSTOMFUNCTION_SHOW DataDirShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DataDirLeave
!insertmacro MUI_PAGE_DIRECTORY

!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "Установка завершена"
!define MUI_FINISHPAGE_TEXT "Программа «${TITLE}» установлена. Запускайте её ярлыком в меню «Пуск».$\r$\n$\r$\nДля программирования устройств нужен драйвер FTDI кабеля от его производителя (драйвер D2XX, библиотека ftd2xx.dll). Без драйвера программа работает с базой, но по кнопке «Старт» сообщит, что драйвер не найден."
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

; --- install mode -------------------------------------------------------------------------------

Function UseMode
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Function IsAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    Push 1
  ${Else}
    Push 0
  ${EndIf}
FunctionEnd

; An earlier installation decides the mode and the folders, so that an upgrade lands on it.
Function FindEarlierInstall
  ReadRegStr $0 HKCU "${SETTINGS_KEY}" "InstallDir"
  ${If} $0 != ""
    StrCpy $AllUsers 0
  ${Else}
    ReadRegStr $0 HKLM "${SETTINGS_KEY}" "InstallDir"
    ${If} $0 != ""
      StrCpy $AllUsers 1
    ${EndIf}
  ${EndIf}
  ${If} $0 != ""
    StrCpy $INSTDIR $0
    Call UseMode
    ${If} $AllUsers == 1
      ReadRegStr $DataDir HKLM "${SETTINGS_KEY}" "DataFolder"
    ${Else}
      ReadRegStr $DataDir HKCU "${SETTINGS_KEY}" "DataFolder"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function DefaultProgramDir
  ${If} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    GetKnownFolderPath $INSTDIR {5CD7AEE2-2219-4A67-B85D-6C9CE15660CB} ; FOLDERID_UserProgramFiles
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs"
    ${EndIf}
    StrCpy $INSTDIR "$INSTDIR\${PRODUCT}"
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $AllUsers 0
  StrCpy $INSTDIR ""
  StrCpy $DataDir ""
  Call FindEarlierInstall
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/DataFolder=" $R1
  ${IfNot} ${Errors}
    StrCpy $DataDir $R1
  ${EndIf}
  ${If} $AllUsers == 1
    Call IsAdmin
    Pop $0
    ${If} $0 != 1
      ${If} ${Silent}
        SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
        Quit
      ${EndIf}
      StrCpy $AllUsers 0
    ${EndIf}
  ${EndIf}
  ${If} $INSTDIR == ""
    Call DefaultProgramDir
  ${EndIf}
  ; The user's own Documents, whichever mode: the data is the installer's, not everyone's.
  ${If} $DataDir == ""
    SetShellVarContext current
    StrCpy $DataDir "$DOCUMENTS\${PRODUCT}"
  ${EndIf}
  Call UseMode
FunctionEnd

Function ModePage
  !insertmacro MUI_HEADER_TEXT "Для кого установить программу" "Выберите, кто будет пользоваться программой на этом компьютере."
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 14u "Только для меня (права администратора не нужны)"
  Pop $ModeCurrent
  ${NSD_CreateRadioButton} 0 30u 100% 14u "Для всех пользователей компьютера (нужны права администратора)"
  Pop $ModeAll
  ${If} $AllUsers == 1
    ${NSD_Check} $ModeAll
  ${Else}
    ${NSD_Check} $ModeCurrent
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeAll $0
  ${If} $0 == ${BST_CHECKED}
    Call IsAdmin
    Pop $1
    ${If} $1 != 1
      ; Everyone's install needs the rights: the Setup starts again with them and this one ends.
      ExecShell "runas" "$EXEPATH" "/AllUsers"
      Quit
    ${EndIf}
    ${If} $AllUsers != 1
      StrCpy $AllUsers 1
      Call DefaultProgramDir
    ${EndIf}
  ${ElseIf} $AllUsers == 1
    StrCpy $AllUsers 0
    Call DefaultProgramDir
  ${EndIf}
  Call UseMode
FunctionEnd

; The space the program takes says nothing about the data folder.
Function DataDirShow
  ShowWindow $mui.DirectoryPage.SpaceRequired ${SW_HIDE}
  ShowWindow $mui.DirectoryPage.SpaceAvailable ${SW_HIDE}
FunctionEnd

; The program's files are replaced by every upgrade and removed by the uninstaller, so the
; database must not live among them.
Function DataDirLeave
  StrLen $0 $INSTDIR
  StrCpy $1 $DataDir $0
  ${If} $1 == $INSTDIR
    MessageBox MB_OK|MB_ICONEXCLAMATION "Папка данных не может находиться в папке программы. Выберите другую папку."
    Abort
  ${EndIf}
FunctionEnd

; --- install ------------------------------------------------------------------------------------

Section "Install"
  ; An upgrade first takes the earlier program away (never the data folder), then installs anew.
  ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
    ExecWait '"$INSTDIR\Uninstall.exe" /S /Upgrade _?=$INSTDIR'
    Delete "$INSTDIR\Uninstall.exe"
  ${EndIf}

  SetOutPath "$INSTDIR"
  !include "${LISTS}/install-files.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$DataDir"
  ; A shortcut's working folder is the output path when it is created.
  SetOutPath "$DataDir"
  CreateShortCut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  SetOutPath "$INSTDIR"

  ${If} $AllUsers == 1
    WriteRegStr HKLM "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${SETTINGS_KEY}" "DataFolder" "$DataDir"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" /AllUsers'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /AllUsers /S'
  ${Else}
    WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr HKCU "${SETTINGS_KEY}" "DataFolder" "$DataDir"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" /CurrentUser'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /CurrentUser /S'
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  ${If} $AllUsers == 1
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${Else}
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${EndIf}
SectionEnd

; --- uninstall ----------------------------------------------------------------------------------

Function un.onInit
  StrCpy $AllUsers 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Exactly the files the Setup put there; the data folder and every database stay.
  !include "${LISTS}/uninstall-files.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/Upgrade" $R1
  ${If} ${Errors}
    Delete "$SMPROGRAMS\${SHORTCUT}"
    ${If} $AllUsers == 1
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
      DeleteRegKey HKLM "${SETTINGS_KEY}"
    ${Else}
      DeleteRegKey HKCU "${UNINSTALL_KEY}"
      DeleteRegKey HKCU "${SETTINGS_KEY}"
    ${EndIf}
  ${EndIf}
SectionEnd
