; The Windows installer: the VST3 bundle where every host looks (Common Files\VST3), zd9-render.exe
; under Program Files, an uninstaller registered with Windows, the licence shown before anything is
; installed. Runs silently with /S (and its uninstaller too). Built by CMake with makensis:
;   makensis -DVERSION=x.y.z -DBUNDLE=... -DRENDER=... -DLICENSE=... -DOUTFILE=... zd9-installer.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZD-9"

Name "ZD-9 Vellumor ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Orvel Audio\ZD-9"
RequestExecutionLevel admin
LicenseData "${LICENSE}"
ShowInstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "ZD-9 Vellumor"
VIAddVersionKey "CompanyName" "Orvel Audio"
VIAddVersionKey "FileDescription" "ZD-9 Vellumor installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Orvel Audio, GPL-3.0-or-later"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "ZD-9"
  SetRegView 64
  ; A bundle left by an earlier version goes first, so no stale file survives in it.
  RMDir /r "$COMMONFILES64\VST3\ZD-9.vst3"
  SetOutPath "$COMMONFILES64\VST3\ZD-9.vst3"
  File /r "${BUNDLE}/*"

  SetOutPath "$INSTDIR"
  File "${RENDER}"
  File /oname=LICENSE.txt "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ZD-9 Vellumor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Orvel Audio"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  RMDir /r "$COMMONFILES64\VST3\ZD-9.vst3"
  Delete "$INSTDIR\zd9-render.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Orvel Audio"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
