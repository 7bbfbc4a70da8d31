#!/usr/bin/env bash
# Checks that the web view runtime's loader sits beside Velmora.exe, byte for
# byte the SDK's: in a build folder, or in the setup program (unpacked with
# 7-Zip, which shows the files NSIS installs into one folder at its root).
# usage: loader_beside.sh <folder or setup.exe> <the SDK's WebView2Loader.dll> <scratch folder>
set -euo pipefail
where=$1 expected=$2 scratch=$3
if [[ -f "$where" ]]; then
  rm -rf "$scratch"
  mkdir -p "$scratch"
  7z x -y -o"$scratch" "$where" Velmora.exe WebView2Loader.dll >/dev/null
  where=$scratch
fi
[[ -f "$where/Velmora.exe" ]] || { echo "FAIL: no Velmora.exe in $where" >&2; exit 1; }
[[ -f "$where/WebView2Loader.dll" ]] || { echo "FAIL: no WebView2Loader.dll beside Velmora.exe" >&2; exit 1; }
cmp -s "$expected" "$where/WebView2Loader.dll" || { echo "FAIL: WebView2Loader.dll is not the SDK's" >&2; exit 1; }
echo "WebView2Loader.dll beside Velmora.exe: $(stat -c %s "$where/WebView2Loader.dll") bytes, the SDK's"
