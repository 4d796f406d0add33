; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer of plimSuite, made by scripts/windows.sh from the packed folder of the zip:
;   makensis -DVERSION=1.0 -DSTAGE=<packed folder> -DFILES=<file list> -DOUTFILE=<setup.exe> plimsuite.nsi
; FILES names an include of scripts/windows.sh with the macros InstallFiles and RemoveFiles: each
; file of the packed folder by name, so that the uninstaller removes what the installer wrote and
; nothing else, whatever folder the user chose.
;
; For all users (Program Files, HKLM) when started with administrator rights, else for the user
; alone (AppData\Local\Programs, HKCU); /AllUsers or /CurrentUser on the command line choose.
; Silent: setup.exe /S [/D=C:\path], uninstall.exe /S.
; A 64-bit installer for 64-bit programs: it runs where they run, and sees the registry they see
Target amd64-unicode
SetCompressor /SOLID lzma

!define APPNAME "plimSuite"
!define APPKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\plimSuite"
!define PROGID "plimSuite.Project"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${APPNAME}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${APPKEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${APPKEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!define MULTIUSER_INSTALLMODE_FUNCTION KeepCommandLineFolder
!include MultiUser.nsh
!include MUI2.nsh
!include "${FILES}"

Name "${APPNAME}"
OutFile "${OUTFILE}"
BrandingText "${APPNAME} ${VERSION}"
ManifestDPIAware true

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1031 "ProductName" "${APPNAME}"
VIAddVersionKey /LANG=1031 "FileDescription" "${APPNAME} Setup"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "LegalCopyright" "GPL-3.0-or-later"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\plimsuite.exe"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

; A folder given with /D= stays the folder whatever mode is chosen (the mode sets its own)
Var commandLineFolder
Function KeepCommandLineFolder
    ${If} $commandLineFolder != ""
        StrCpy $INSTDIR $commandLineFolder
    ${EndIf}
FunctionEnd

Function .onInit
    StrCpy $commandLineFolder $INSTDIR
    !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
    !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "plimSuite"
    SetOutPath "$INSTDIR"
    !insertmacro InstallFiles
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortCut "$SMPROGRAMS\${APPNAME}.lnk" "$INSTDIR\plimsuite.exe"

    ; Project files open with the window (SHCTX: HKLM for all users, HKCU for one)
    WriteRegStr SHCTX "Software\Classes\.plim1" "" "${PROGID}"
    WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "plimSuite-Projekt"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\plimsuite.exe,0"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\plimsuite.exe" "%1"'

    WriteRegStr SHCTX "${APPKEY}" "DisplayName" "${APPNAME}"
    WriteRegStr SHCTX "${APPKEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${APPKEY}" "Publisher" "plimSuite developers"
    WriteRegStr SHCTX "${APPKEY}" "DisplayIcon" "$INSTDIR\plimsuite.exe,0"
    WriteRegStr SHCTX "${APPKEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${APPKEY}" "InstallMode" "$MultiUser.InstallMode"
    WriteRegStr SHCTX "${APPKEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
    WriteRegStr SHCTX "${APPKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
    WriteRegDWORD SHCTX "${APPKEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${APPKEY}" "NoRepair" 1
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${APPNAME}.lnk"
    ; The association only while it is still ours
    ReadRegStr $0 SHCTX "Software\Classes\.plim1" ""
    ${If} $0 == "${PROGID}"
        DeleteRegKey SHCTX "Software\Classes\.plim1"
    ${EndIf}
    DeleteRegKey SHCTX "Software\Classes\${PROGID}"
    DeleteRegKey SHCTX "${APPKEY}"
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

    !insertmacro RemoveFiles
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: a folder the user chose keeps what else is in it
    RMDir "$INSTDIR"
SectionEnd
