#!/usr/bin/env bash
# Makes the wine prefix the tests share, with the dialog font a Windows PC has: wine's own
# Tahoma, standing for "MS Shell Dlg" as on Windows (Debian's wine looks for its fonts
# in the prefix only). Usage: prefix.sh WINE
set -euo pipefail
wine=$1
"$wine" wineboot --init
cp -u /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
    "$WINEPREFIX/drive_c/windows/Fonts/"
"$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'MS Shell Dlg' /d Tahoma /f > /dev/null
