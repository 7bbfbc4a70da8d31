#!/usr/bin/env bash
# Builds the Debian and RPM packages from a build folder with cpack, and the
# plain install with `cmake --install`, into a scratch folder, and checks them:
# file lists and modes, package metadata and dependencies against the
# libraries the binary needs, the desktop entry and AppStream file (their
# validators, and that what they name exists), lintian on the .deb, the
# bundle-type marker of each installed program ("deb", "rpm", and null for
# the plain install), and that the window's X11 class is the desktop entry's
# StartupWMClass.
#   linux_packages_test.sh BUILD_DIR VERSION ELF_BUNDLE_MARKER PLAIN_VELMORA XVFB_RUN HICOLOR_DIR "SIZE;SIZE..."
set -u
build=$1
version=$2
read_marker=$3
plain_velmora=$4
xvfb_run=$5
hicolor_dir=$6
IFS=';' read -r -a sizes <<<"$7"
here=$(cd "$(dirname "$0")" && pwd)

deb_name=velmora_${version}_amd64.deb
rpm_name=velmora-${version}-1.x86_64.rpm
app_id=com.velmora

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Compares two lists given as files, sorted; shows the difference.
same_list() {
  if ! diff <(sort "$2") <(sort "$3") >"$tmp/diff"; then
    fail "$1 (< expected, > found):"
    sed 's/^/    /' "$tmp/diff"
  fi
}
step() { printf '%s: %s\n' "$(date +%T)" "$*"; }

# Every install has these files, relative to its prefix; the .deb adds its
# changelog.
common=(bin/velmora share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml
        share/man/man1/velmora.1.gz share/doc/velmora/copyright)
for size in "${sizes[@]}"; do
  common+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
printf '%s\n' "${common[@]}" >"$tmp/common.txt"
sed 's|^|./usr/|' "$tmp/common.txt" >"$tmp/deb-expected.txt"
echo ./usr/share/doc/velmora/changelog.gz >>"$tmp/deb-expected.txt"
sed 's|^|/usr/|' "$tmp/common.txt" >"$tmp/rpm-expected.txt"

# The shared libraries the program needs, by soname.
needed_libraries() {
  readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}

step "building the packages with cpack"
if ! cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAIL: cpack did not make the packages"
  exit 1
fi
deb=$tmp/out/$deb_name
rpm=$tmp/out/$rpm_name
for package in "$deb" "$rpm"; do
  [[ -f "$package" ]] || { echo "FAIL: no $(basename "$package"); cpack made: $(ls "$tmp/out")"; exit 1; }
done

step "checking the .deb"
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == velmora ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version)"
[[ "$(field Architecture)" == amd64 ]] || fail "Architecture: $(field Architecture)"
[[ -n "$(field Maintainer)" ]] || fail "no Maintainer"
[[ "$(field Description | wc -l)" -ge 2 ]] || fail "Description has no extended text: $(field Description)"
# Depends comes from dpkg-shlibdeps: every library the binary needs comes
# from a package named there.
depends=$(field Depends)
mkdir -p "$tmp/deb"
dpkg-deb -x "$deb" "$tmp/deb"
needed=$(needed_libraries "$tmp/deb/usr/bin/velmora")
[[ "$needed" == *libwebkit2gtk-4.1.so.0* ]] || fail "the packaged binary does not need WebKitGTK: $needed"
for soname in $needed; do
  # "libc6:amd64, libc6:i386: /lib/x86_64-linux-gnu/libc.so.6"
  owners=$(dpkg -S "*/$soname" 2>/dev/null | sed -n 's|: /.*||p' | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u)
  found=no
  for owner in $owners; do
    [[ ", $depends," == *", $owner ("* || ", $depends," == *", $owner,"* ]] && found=yes
  done
  [[ $found == yes ]] || fail "Depends names none of the packages of $soname (${owners:-none found}): $depends"
done

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' >"$tmp/deb-files.txt"
same_list "the .deb's files" "$tmp/deb-expected.txt" "$tmp/deb-files.txt"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' >"$tmp/deb-modes.txt"
while read -r mode owner path; do
  want=-rw-r--r--
  [[ "$path" == ./usr/bin/* ]] && want=-rwxr-xr-x
  [[ "$mode $owner" == "$want root/root" ]] || fail "$path is $mode $owner, not $want root/root"
done <"$tmp/deb-modes.txt"
zcat "$tmp/deb/usr/share/doc/velmora/changelog.gz" | head -n 1 | grep -q "^velmora ($version) " ||
  fail "the changelog's first entry is not version $version"

step "the .deb's program, desktop entry and AppStream file"
marker=$("$read_marker" "$tmp/deb/usr/bin/velmora")
[[ "$marker" == deb ]] || fail "the .deb's velmora reports bundle type '$marker', not deb"

root=$tmp/deb/usr
desktop=$root/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $app_id.desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ -x "$root/bin/$(entry Exec)" ]] || fail "Exec=$(entry Exec) is not the installed program"
[[ "$(entry Icon)" == "$app_id" ]] || fail "Icon=$(entry Icon), not $app_id"
[[ "$(entry Name)" == Velmora ]] || fail "Name=$(entry Name)"
for size in "${sizes[@]}"; do
  icon=share/icons/hicolor/${size}x${size}/apps/$(entry Icon).png
  cmp -s "$root/$icon" "$hicolor_dir/${size}x${size}/apps/$app_id.png" || fail "$icon is not the build's icon"
done

# The identifier is the program's own, "com.velmora": a reverse domain name
# of two parts, which AppStream's validator would rather see with three. It
# stays: it names the profile folders, the desktop entry and the icon.
metainfo=$root/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net --pedantic --override=cid-desktopapp-is-not-rdns=info "$metainfo" ||
  fail "appstreamcli rejects $app_id.metainfo.xml"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the AppStream id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "the AppStream file does not launch $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream file has no release $version"

window_class=$("$xvfb_run" bash "$here/window_class.sh" "$root/bin/velmora")
[[ -n "$window_class" && "$window_class" == "$(entry StartupWMClass)" ]] ||
  fail "the window's class is '$window_class', the desktop entry's StartupWMClass '$(entry StartupWMClass)'"

step "lintian on the .deb"
lintian --fail-on error "$deb" >"$tmp/lintian.txt" 2>&1 || fail "lintian reports errors"
grep -v 'running with root privileges' "$tmp/lintian.txt" >"$tmp/lintian-tags.txt"
if [[ -s "$tmp/lintian-tags.txt" ]]; then
  sed 's/^/    /' "$tmp/lintian-tags.txt"
else
  echo "    no errors or warnings"
fi

step "checking the .rpm"
info=$(rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{EPOCH} %{ARCH} %{PREFIXES}' "$rpm")
[[ "$info" == "velmora $version 1 (none) x86_64 (none)" ]] ||
  fail "name, version, release, epoch, architecture, relocation prefixes: $info"
# The package owns its files and its doc folder, not the shared folders
# they lie in.
rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" >"$tmp/rpm-modes.txt"
awk '$1 !~ /^d/ {print $2}' "$tmp/rpm-modes.txt" >"$tmp/rpm-files.txt"
same_list "the .rpm's files" "$tmp/rpm-expected.txt" "$tmp/rpm-files.txt"
dirs=$(awk '$1 ~ /^d/ {print $2}' "$tmp/rpm-modes.txt")
[[ "$dirs" == /usr/share/doc/velmora ]] || fail "the .rpm owns these folders: $dirs"
requires=$(rpm -qpR "$rpm")
mkdir -p "$tmp/rpm"
rpm2cpio "$rpm" | (cd "$tmp/rpm" && cpio -idm --quiet) || fail "cannot unpack the .rpm"
for soname in $(needed_libraries "$tmp/rpm/usr/bin/velmora"); do
  grep -qxF "$soname()(64bit)" <<<"$requires" || fail "Requires lacks $soname"
done
marker=$("$read_marker" "$tmp/rpm/usr/bin/velmora")
[[ "$marker" == rpm ]] || fail "the .rpm's velmora reports bundle type '$marker', not rpm"

step "the plain install"
if ! cmake --install "$build" --prefix "$tmp/plain" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  fail "cmake --install"
fi
(cd "$tmp/plain" && find . -type f | sed 's|^\./||') >"$tmp/plain-files.txt"
same_list "the plain install's files" "$tmp/common.txt" "$tmp/plain-files.txt"
for binary in "$tmp/plain/bin/velmora" "$plain_velmora"; do
  marker=$("$read_marker" "$binary")
  [[ "$marker" == null ]] || fail "$binary (not packaged) reports bundle type '$marker', not null"
done
# The packages and the plain install carry the same files besides the program.
for file in "${common[@]}"; do
  [[ "$file" == bin/* ]] && continue
  cmp -s "$tmp/plain/$file" "$tmp/deb/usr/$file" || fail "$file differs between the plain install and the .deb"
  cmp -s "$tmp/plain/$file" "$tmp/rpm/usr/$file" || fail "$file differs between the plain install and the .rpm"
done

if ((failures > 0)); then
  echo "linux packages: $failures failure(s)"
  exit 1
fi
echo "linux packages: all checks passed"
