; The Windows installer of the Larkspur launcher, made by scripts/package with makensis:
;   makensis -DVERSION=0.1 -DFILES=<folder> -DCONFIG=<PatchConfig.xml> -DOUTFILE=<installer.exe>
;            [-DPAGES=<web folder>] larkspur.nsi
; FILES holds LarkLauncher.exe, LarkLauncherUI.dll (the dialog), LarkLauncherUI-term.dll (the
; console front-end), SetupPanel.exe (the settings program), Root.wad and LarkStart.exe.
;
; It installs for the current user only: the launcher, its window library, message modules and
; pages into PatchClient\BankA of the game root (by default %LOCALAPPDATA%\Larkspur\Game), the
; settings file CONFIG as PatchClient\BankA\PatchConfig.xml, and LarkStart.exe in the game root,
; which the Start-menu shortcut runs: it starts the launcher AppStart.dat names, else BankA's with
; -r. "/S" installs silently; "/D=<folder>" (last on the command line) chooses the game root.
; Installing again keeps launcher files that the launcher's own updates made newer.
Unicode true
; The launcher is a 64-bit program; so is its installer (Wine on Debian runs 64-bit programs).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined"
!endif
!ifndef FILES
  !error "FILES is not defined"
!endif
!ifndef CONFIG
  !error "CONFIG is not defined"
!endif
!ifndef OUTFILE
  !define OUTFILE "LarkspurSetup-${VERSION}.exe"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Larkspur"
!define STARTER_KEY "Software\Halcyra\StarterApp"

Name "Larkspur"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Larkspur\Game"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Larkspur ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "Larkspur"
VIAddVersionKey "CompanyName" "Halcyra"
VIAddVersionKey "FileDescription" "Larkspur installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Halcyra"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var CreatedRoot

Section "Larkspur"
  ; A game root the installer makes is its own and goes whole with the uninstaller; files in a
  ; folder that was there before are left alone, but for the ones installed here.
  StrCpy $CreatedRoot 0
  IfFileExists "$INSTDIR\*.*" +2 0
    StrCpy $CreatedRoot 1
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "CreatedRoot"
  StrCmp $0 1 0 +2
    StrCpy $CreatedRoot 1

  ClearErrors
  CreateDirectory "$INSTDIR\PatchClient\BankA"
  IfErrors 0 +3
    MessageBox MB_OK|MB_ICONSTOP "Larkspur cannot make the folder $INSTDIR\PatchClient\BankA." /SD IDOK
    Abort "Cannot make $INSTDIR\PatchClient\BankA"

  SetOutPath "$INSTDIR\PatchClient\BankA"
  ; The launcher keeps its banks current itself: a file it updated is newer and stays.
  SetOverwrite ifnewer
  File "${FILES}\LarkLauncher.exe"
  File "${FILES}\LarkLauncherUI.dll"
  File "${FILES}\LarkLauncherUI-term.dll"
  File "${FILES}\SetupPanel.exe"
  File "${FILES}\Root.wad"
  !ifdef PAGES
    ; The folder's contents: a bare folder name would make /r search for that name everywhere
    ; below the folder's parent.
    SetOutPath "$INSTDIR\PatchClient\BankA\web"
    File /r "${PAGES}/*"
    SetOutPath "$INSTDIR\PatchClient\BankA"
  !endif
  SetOverwrite on
  File "/oname=PatchConfig.xml" "${CONFIG}"

  SetOutPath "$INSTDIR"
  File "${FILES}\LarkStart.exe"
  WriteUninstaller "$INSTDIR\Uninstall Larkspur.exe"

  CreateDirectory "$SMPROGRAMS\Larkspur"
  CreateShortcut "$SMPROGRAMS\Larkspur\Larkspur.lnk" "$INSTDIR\LarkStart.exe" "" \
    "$INSTDIR\PatchClient\BankA\LarkLauncher.exe" 0 SW_SHOWNORMAL "" "Sign in, update and play Larkspur"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Larkspur"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Halcyra"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\PatchClient\BankA\LarkLauncher.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall Larkspur.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall Larkspur.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "CreatedRoot" $CreatedRoot
SectionEnd

Section "Uninstall"
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "CreatedRoot"
  Delete "$SMPROGRAMS\Larkspur\Larkspur.lnk"
  RMDir "$SMPROGRAMS\Larkspur"
  DeleteRegValue HKCU "${STARTER_KEY}" "AppStart"
  DeleteRegKey /ifempty HKCU "${STARTER_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The launcher's banks and start information, and what the installer put in the game root.
  RMDir /r "$INSTDIR\PatchClient"
  Delete "$INSTDIR\AppStart.dat"
  Delete "$INSTDIR\LarkStart.exe"
  Delete "$INSTDIR\Uninstall Larkspur.exe"
  ; The game's own files go with a game root the installer made.
  StrCmp $0 1 0 keep_root
    RMDir /r "$INSTDIR"
    Goto done
  keep_root:
    RMDir "$INSTDIR"
  done:
SectionEnd
