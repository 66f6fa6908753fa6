#!/usr/bin/env bash
# Builds the Debian package from a configured and built folder with cpack and checks it.
# Usage: check_package.sh BUILD_DIR SCRATCH_DIR VERSION ui|console CAMERA_VID
# Everything it writes stays in SCRATCH_DIR (emptied first).
set -euo pipefail

build="$1" scratch="$2" version="$3" flavour="$4" vid="$5"
rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/tmp" "$scratch/run"
chmod 700 "$scratch/run"
# lintian and man keep caches in the home folder: a private one.
export HOME="$scratch/home" XDG_CACHE_HOME="$scratch/home/.cache" TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/run"
export LC_ALL=C.UTF-8

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack did not make the package"; }
arch="$(dpkg --print-architecture)"
deb="$scratch/out/qir-programmer_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$scratch/out"; fail "no $deb"; }

echo "== control"
dpkg-deb -I "$deb" >"$scratch/info.txt"
cat "$scratch/info.txt"
grep -q "^ Version: ${version}\$" "$scratch/info.txt" || fail "package version is not $version"
# dpkg-shlibdeps found the libraries the programs link.
grep -q '^ Depends:.*libc6' "$scratch/info.txt" || fail "no Depends on libc6 (dpkg-shlibdeps)"
grep -q '^ Depends:.*libusb-1.0-0' "$scratch/info.txt" || fail "no Depends on libusb"
# The dialog's SVG icon needs Qt's SVG image plugin, which nothing links.
if [ "$flavour" = ui ]; then
    grep -q '^ Depends:.*libqt6svg6' "$scratch/info.txt" || fail "no Depends on libqt6svg6 (the icon)"
fi

echo "== contents"
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$scratch/contents.txt"
expected=(
    /usr/bin/qir-programmer-cli
    /usr/bin/ppgtool
    /usr/lib/udev/rules.d/70-qir-camera.rules
    /usr/share/mime/packages/qir-programmer-ppg.xml
    "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins/qir-telegram.lua"
    /usr/share/locale/de/LC_MESSAGES/qir-programmer.mo
    /usr/share/man/man1/qir-programmer-cli.1.gz
    /usr/share/man/man1/ppgtool.1.gz
    /usr/share/doc/qir-programmer/copyright
    /usr/share/doc/qir-programmer/changelog.gz
)
if [ "$flavour" = ui ]; then
    expected+=(
        /usr/bin/qir-programmer
        /usr/share/applications/qir-programmer.desktop
        /usr/share/metainfo/com.qir.programmer.metainfo.xml
        /usr/share/icons/hicolor/scalable/apps/qir-programmer.svg
        /usr/share/man/man1/qir-programmer.1.gz
    )
fi
for f in "${expected[@]}"; do
    grep -qx "$f" "$scratch/contents.txt" || { cat "$scratch/contents.txt"; fail "$f not in the package"; }
done
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst postrm; do
    [ -x "$scratch/control/$script" ] || fail "$script missing or not executable"
done

echo "== unpacked files"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
rule="$root/usr/lib/udev/rules.d/70-qir-camera.rules"
grep -q "ATTR{idVendor}==\"$vid\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"" "$rule" ||
    fail "camera vendor id $vid not in the rule, for the seat and group plugdev"
grep -q 'ATTR{idVendor}=="04b4", ATTR{idProduct}=="00f3", TAG+="uaccess", GROUP="plugdev", MODE="0660"' "$rule" ||
    fail "FX3 boot loader not in the rule, for the seat and group plugdev"
grep -q 'QIR Binary Update File' "$root/usr/share/mime/packages/qir-programmer-ppg.xml" ||
    fail "packet magic not in the file type"
# The programs run from the unpacked tree; their catalogue is the one beside them.
"$root/usr/bin/qir-programmer-cli" --version >"$scratch/version.txt"
grep -q "$version" "$scratch/version.txt" || { cat "$scratch/version.txt"; fail "--version"; }
"$root/usr/bin/ppgtool" --help >"$scratch/ppgtool-help.txt"
grep -q 'ppgtool build' "$scratch/ppgtool-help.txt" || fail "ppgtool --help"
if [ "$flavour" = ui ]; then
    QT_QPA_PLATFORM=offscreen "$root/usr/bin/qir-programmer" --help >"$scratch/dialog-help.txt"
    grep -q -- '-F <packet.ppg>' "$scratch/dialog-help.txt" || fail "qir-programmer --help"
fi

echo "== desktop-file-validate, appstreamcli"
if [ "$flavour" = ui ]; then
    desktop="$root/usr/share/applications/qir-programmer.desktop"
    out="$(desktop-file-validate "$desktop" 2>&1)" || { echo "$out"; fail "desktop-file-validate"; }
    [ -z "$out" ] || { echo "$out"; fail "desktop-file-validate complains"; }
    grep -qx 'Exec=qir-programmer %f' "$desktop" || fail "the desktop entry must open the file without -F (loaded, the window stays)"
    grep -qx 'MimeType=application/x-qir-ppg;' "$desktop" || fail "desktop entry without the file type"
    appstreamcli validate --no-net --explain "$root/usr/share/metainfo/com.qir.programmer.metainfo.xml" ||
        fail "appstreamcli validate"
fi

echo "== man"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    out="$(man --warnings -l "$page" 2>&1 >/dev/null)"
    [ -z "$out" ] || { echo "$out"; fail "man warns about $(basename "$page")"; }
    man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' || fail "$(basename "$page") has no EXIT STATUS"
done

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 | tee "$scratch/lintian.txt"
echo "== package checks passed: $deb"
