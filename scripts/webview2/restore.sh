#!/usr/bin/env bash
# Restores the web view runtime's SDK (NuGet package Microsoft.Web.WebView2,
# pinned) into .deps/nuget with the machine's dotnet, and checks the
# package against the hash pinned here before anything of it is used.
# Idempotent: a checked copy already there is kept.
#   scripts/webview2/restore.sh [DEST]      DEST defaults to .deps/nuget
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
dest="${1:-$root/.deps/nuget}"

version=1.0.4314.35
sha512=70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433
package="$dest/microsoft.web.webview2/$version"
nupkg="$package/microsoft.web.webview2.$version.nupkg"

checked() {
  [[ -f "$nupkg" && -f "$package/build/native/include/WebView2.h" && -f "$package/build/native/x64/WebView2Loader.dll" ]] &&
    [[ "$(sha512sum "$nupkg" | cut -d' ' -f1)" == "$sha512" ]]
}

if checked; then
  echo "webview2-sdk: $version present"
  exit 0
fi

if ! command -v dotnet >/dev/null; then
  echo "webview2-sdk: dotnet not found; the Windows build needs the .NET SDK to restore Microsoft.Web.WebView2 $version (see README)" >&2
  exit 1
fi

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
# The project is copied out so the restore's own files stay out of the tree.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/webview2-sdk.csproj" "$work/"
framework="net$(dotnet --version | cut -d. -f1).0"
echo "webview2-sdk: restoring Microsoft.Web.WebView2 $version into $dest"
dotnet restore "$work/webview2-sdk.csproj" --packages "$dest" -p:SdkFramework="$framework" --nologo -v quiet

if ! checked; then
  echo "webview2-sdk: the restored package does not match its pinned SHA-512 or lacks its header or loader" >&2
  rm -rf "$package"
  exit 1
fi
echo "webview2-sdk: done"
