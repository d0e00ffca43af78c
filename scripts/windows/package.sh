#!/usr/bin/env bash
# Builds the Windows release: VORANTIS-<version>-windows-x64.zip, holding one folder VORANTIS with
# VORANTIS.exe, the GUI module, every library and Qt plugin they load, assets/ with the sounds, and
# the user guide 使用说明.html with its pictures in guide-images/ (made by a Linux build:
# VORANTIS_LINUX_BUILD, default build/ci, else build/dev).
#
#   scripts/windows/package.sh [build folder]      (default build/windows; the zip is put there)
#
# Libraries are found by walking the import tables (objdump) from the program, the module and the
# plugins: a library that is in the dependency prefix is packed and walked in turn; anything else
# must be a library of Windows itself, and the script lists those it relied on. Nothing from the
# build machine outside the prefix and the MinGW runtime goes into the archive.
set -euo pipefail
cd "$(dirname "$0")/../.."

BUILD=${1:-build/windows}
PREFIX=${VORANTIS_WIN64_PREFIX:-/opt/vorantis-win64}
HOST=x86_64-w64-mingw32
OBJDUMP=$HOST-objdump
STRIP=$HOST-strip

./scripts/windows/deps.sh
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake --preset windows -B "$BUILD" >/dev/null
fi
cmake --build "$BUILD" --target vorantis vorantis_gui vorantis_sounds

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }
stage=$BUILD/package
root=$stage/VORANTIS
zip=$BUILD/VORANTIS-$version-windows-x64.zip
rm -rf "$stage" "$zip"
mkdir -p "$root/assets"

cp "$BUILD/app/VORANTIS.exe" "$BUILD/app/vorantis-gui.dll" "$root/"
cp "$BUILD"/app/assets/*.wav "$root/assets/"

# The user guide, 使用说明.html beside the program with the pictures it shows. A Linux build makes
# it: the pictures are drawn by vorantis-snapshots on Qt's offscreen platform, which runs here as
# it is, where a Windows build of it would run under Wine, whose fonts have no Chinese glyphs.
# The page and its pictures are the same files on both systems.
LINUX_BUILD=${VORANTIS_LINUX_BUILD:-}
if [ -z "$LINUX_BUILD" ]; then
    LINUX_BUILD=build/dev
    [ -f build/ci/CMakeCache.txt ] && LINUX_BUILD=build/ci
fi
[ -f "$LINUX_BUILD/CMakeCache.txt" ] || cmake --preset dev >/dev/null
cmake --build "$LINUX_BUILD" --target vorantis_guide >/dev/null
while read -r f; do
    mkdir -p "$root/$(dirname "$f")"
    cp "$LINUX_BUILD/app/$f" "$root/$f"
done < <(./scripts/check-guide.sh --files "$LINUX_BUILD/app")

# The Qt plugins the client loads: the Windows platform and style, TLS through Schannel (and the
# certificate-only fallback Qt tries first), sound through Media Foundation, and the image formats
# of its icons.
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll
    tls/qcertonlybackend.dll multimedia/windowsmediaplugin.dll imageformats/qico.dll)
for p in "${plugins[@]}"; do
    mkdir -p "$root/$(dirname "$p")"
    cp "$PREFIX/plugins/$p" "$root/$p"
done

# Pack what the binaries import, transitively.
declare -A packed=() system=()
queue=("$root/VORANTIS.exe" "$root/vorantis-gui.dll")
for p in "${plugins[@]}"; do queue+=("$root/$p"); done
while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
        key=${dll,,}
        [ -n "${packed[$key]:-}" ] && continue
        [ -n "${system[$key]:-}" ] && continue
        found=$(find "$PREFIX/bin" -maxdepth 1 -iname "$dll" -print -quit)
        if [ -n "$found" ]; then
            cp "$found" "$root/"
            packed[$key]=1
            queue+=("$root/$(basename "$found")")
        elif [ -e "$BUILD/app/$dll" ]; then
            packed[$key]=1  # ours, already there
        else
            system[$key]=1
        fi
    done < <("$OBJDUMP" -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

# No debug sections in a release.
find "$root" -name '*.dll' -o -name '*.exe' | while read -r f; do "$STRIP" --strip-unneeded "$f"; done

( cd "$stage" && cmake -E tar cf "$(basename "$zip")" --format=zip VORANTIS )
mv "$stage/$(basename "$zip")" "$zip"

echo "Windows libraries it relies on: $(printf '%s\n' "${!system[@]}" | sort | tr '\n' ' ')"
echo "Contents:"
( cd "$stage" && find VORANTIS -type f -printf '%s\t%p\n' | sort -k2 )
echo "Package: $zip ($(stat -c %s "$zip") bytes)"
