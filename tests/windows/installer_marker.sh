#!/usr/bin/env bash
# Unpacks the setup program with 7-Zip and prints the bundle type of the
# Velmora.exe inside it, read by bundle_marker_of under Wine.
# usage: installer_marker.sh <wine> <bundle_marker_of.exe> <setup.exe> <scratch folder>
set -euo pipefail
wine=$1 reader=$2 installer=$3 scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch"
7z x -y -o"$scratch" "$installer" Velmora.exe >/dev/null
"$wine" "$reader" "$scratch/Velmora.exe"
