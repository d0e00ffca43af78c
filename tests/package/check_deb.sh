#!/usr/bin/env bash
# Checks a built vorantis_<version>_<arch>.deb without installing it (no root needed): the control
# fields and dependencies, the user guide (its page and every picture it shows), the exact file
# list and layout, the files themselves (no RPATH, stripped, icon sizes, desktop entry), and the
# packaged program started through its /usr/bin link from the unpacked tree: --help and the GUI
# self-test (offscreen), which loads the module beside it.
#
#   tests/package/check_deb.sh "$(scripts/package-deb.sh)"
set -euo pipefail

DEB=${1:-}
if [ -z "$DEB" ] || [ ! -f "$DEB" ]; then
    echo "usage: check_deb.sh PACKAGE.deb (got '${DEB}')" >&2
    exit 2
fi
failures=0
fail() {
    echo "check_deb: FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() { echo "check_deb: ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- control fields ---------------------------------------------------------------------------
field() { dpkg-deb -f "$DEB" "$1"; }
version=$(field Version)
arch=$(field Architecture)
[ "$(field Package)" = vorantis ] || fail "Package is '$(field Package)', not vorantis"
[ "$arch" = "$(dpkg --print-architecture)" ] || fail "Architecture '$arch' is not this machine's"
[ "$(basename "$DEB")" = "vorantis_${version}_${arch}.deb" ] ||
    fail "file name $(basename "$DEB") does not say vorantis_${version}_${arch}.deb"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Version '$version' is not the project's x.y.z"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Description | wc -l)" -ge 2 ] || fail "Description has no long text"

# Depends: one package name per entry, alternatives and versions dropped.
names() { tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/^ *//' -e 's/ *$//' | grep -v '^$' | sort -u; }
depends=$(field Depends | names)
recommends=$(field Recommends | names)
# dpkg-shlibdeps' part (the module's Qt libraries, QtKeychain, libcurl, the workbook library) and the hand-listed part
# (loaded at run time).
for pkg in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6multimedia6 libqt6dbus6 \
    libqt6keychain1 libcurl4 libsqlite3-0 libxlsxwriter4 zlib1g libc6 libstdc++6 qt6-qpa-plugins libsecret-1-0 ca-certificates; do
    grep -qx "$pkg" <<<"$depends" || fail "Depends lacks $pkg"
done
grep -qx fonts-noto-cjk <<<"$recommends" || fail "Recommends lacks fonts-noto-cjk"
# A sanitiser build or a development package must not leak into a release.
if grep -E -e '-dev$' -e '^lib(asan|ubsan|tsan|lsan)' <<<"$depends"; then
    fail "Depends names development or sanitiser packages (above)"
fi
pass "control: vorantis $version $arch; Depends: $(tr '\n' ' ' <<<"$depends")"

# --- the user guide ---------------------------------------------------------------------------
root=$work/root
dpkg-deb -x "$DEB" "$root"
docs=$root/usr/share/doc/vorantis
guide_files=()
if guide_list=$("$(dirname "$0")/../../scripts/check-guide.sh" --files "$docs"); then
    mapfile -t guide_files <<<"$guide_list"
    pass "user guide: /usr/share/doc/vorantis/使用说明.html, its $((${#guide_files[@]} - 1)) pictures in the package"
else
    fail "user guide in /usr/share/doc/vorantis (above)"
fi

# --- file list --------------------------------------------------------------------------------
listing=$(dpkg-deb -c "$DEB")
# Every entry owned by root.
if awk '$2 != "root/root"' <<<"$listing" | grep .; then fail "entries not owned by root/root (above)"; fi
actual=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sed 's|^\./|/|' | sort)
expected=$(
    {
        echo /usr/bin/vorantis
        echo /usr/lib/vorantis/vorantis
        echo /usr/lib/vorantis/libvorantis-gui.so
        for s in buy sell near; do echo "/usr/lib/vorantis/assets/$s.wav"; done
        echo /usr/share/applications/vorantis.desktop
        for n in 16 24 32 48 64 128 256; do echo "/usr/share/icons/hicolor/${n}x${n}/apps/vorantis.png"; done
        echo /usr/share/doc/vorantis/copyright
        echo /usr/share/doc/vorantis/changelog.gz
        echo /usr/share/man/man1/vorantis.1.gz
        for f in "${guide_files[@]}"; do echo "/usr/share/doc/vorantis/$f"; done
    } | sort
)
if [ "$actual" != "$expected" ]; then
    fail "file list differs from the expected layout (- expected, + packaged):"
    diff <(echo "$expected") <(echo "$actual") | grep '^[<>]' | sed -e 's/^</  -/' -e 's/^>/  +/' >&2 || true
else
    pass "file list: $(wc -l <<<"$actual") files, nothing else"
fi
link=$(awk '$6 == "./usr/bin/vorantis" {print $1, $8}' <<<"$listing")
[ "$link" = "lrwxrwxrwx ../lib/vorantis/vorantis" ] || fail "/usr/bin/vorantis is '$link', not a link to ../lib/vorantis/vorantis"

# --- the files --------------------------------------------------------------------------------
for elf in usr/lib/vorantis/vorantis usr/lib/vorantis/libvorantis-gui.so; do
    if readelf -d "$root/$elf" | grep -E 'RPATH|RUNPATH'; then fail "$elf carries a search path (above)"; fi
    if readelf -S "$root/$elf" | grep -E '\.symtab|\.debug_info' >/dev/null; then fail "$elf is not stripped"; fi
done
for n in 16 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${n}x${n}/apps/vorantis.png
    # PNG signature, then the IHDR chunk's width and height (big-endian) at bytes 16-23.
    head=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
    want="89504e470d0a1a0a0000000d49484452$(printf '%08x%08x' "$n" "$n")"
    [ "$head" = "$want" ] || fail "icon ${n}x${n} is not a ${n}x${n} PNG (header $head)"
done
for s in buy sell near; do
    wav=$root/usr/lib/vorantis/assets/$s.wav
    [ "$(head -c4 "$wav")" = RIFF ] && [ "$(dd if="$wav" bs=1 skip=8 count=4 2>/dev/null)" = WAVE ] ||
        fail "assets/$s.wav is not a WAV file"
done
desktop=$root/usr/share/applications/vorantis.desktop
for kv in 'Type=Application' 'Name=VORANTIS' 'Exec=vorantis' 'Icon=vorantis' 'Categories=Office;Finance;'; do
    grep -qxF "$kv" "$desktop" || fail "desktop entry lacks $kv"
done
grep -q '^Comment=.*[^ -~]' "$desktop" || fail "desktop entry has no Chinese Comment"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate found errors"
fi
[ "$(gzip -dc "$root/usr/share/doc/vorantis/changelog.gz" | head -1 | cut -d' ' -f1-2)" = "vorantis ($version)" ] ||
    fail "changelog's first entry is not version $version"
pass "files: no search paths, stripped, icons, sounds, desktop entry, changelog"

# --- the packaged program, started through the link ------------------------------------------
exe=$root/usr/bin/vorantis
status=0
out=$("$exe" --help 2>&1) || status=$?
[ "$status" -eq 0 ] && grep -qF "VORANTIS 信号接收客户端" <<<"$out" ||
    fail "vorantis --help ended with status $status: $out"
result=$work/smoke-result
status=0
QT_QPA_PLATFORM=offscreen VORANTIS_GUI_SMOKE_RESULT=$result timeout 60 "$exe" --gui-smoke-test \
    >"$work/smoke-out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ "$(cat "$result" 2>/dev/null)" != ok ]; then
    fail "GUI self-test through the link: status $status, result '$(cat "$result" 2>/dev/null)'"
    cat "$work/smoke-out" >&2
else
    pass "packaged program through /usr/bin/vorantis: --help, GUI self-test ok"
fi

if [ "$failures" -ne 0 ]; then
    echo "check_deb: $failures check(s) failed for $DEB" >&2
    exit 1
fi
echo "check_deb: $DEB passed"
