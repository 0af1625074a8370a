#!/usr/bin/env bash
# Lists the DLLs each Windows program imports and fails when one does not ship
# with Windows (a MinGW runtime DLL, a library linked as a DLL): the programs
# must run when copied alone.
#
#   scripts/check-windows-imports.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
shipped='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|ws2_32|crypt32|bcrypt|ncrypt|secur32|iphlpapi|msvcrt|ntdll|version|winmm|uxtheme|userenv|wldap32|normaliz|dbghelp|psapi|rpcrt4|imm32|oleacc|api-ms-win-crt-[a-z0-9-]+|ucrtbase)\.dll$'
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -fu)
  echo "$(basename "$exe"):" $dlls
  for dll in $dlls; do
    if ! printf '%s\n' "$dll" | tr '[:upper:]' '[:lower:]' | grep -Eq "$shipped"; then
      echo "  $dll does not ship with Windows" >&2
      status=1
    fi
  done
done
exit $status
