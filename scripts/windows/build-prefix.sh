#!/bin/bash
# build-prefix.sh - cross-build a Windows x86_64 (MinGW-w64, posix threads) dependency prefix
# on Debian 12 from Debian's own source packages, for a C++20 / Qt 6 desktop program.
#
#   Prefix : /opt/vorantis-win64   (override: PREFIX=...)
#   Work   : /var/tmp/vorantis-win64-build (override: WORK=...)   sources in $WORK/src, builds in $WORK/build
#
# Steps (each is skipped when its result is already installed; FORCE_<STEP>=1 redoes one):
#   packages   apt-get install of the host tools that are missing
#   toolchain  $WORK/mingw-w64-x86_64.cmake (+ copy in $PREFIX/share/cmake, used by Qt's qt.toolchain.cmake)
#   sqlite     SQLite 3.40.1 amalgamation -> libsqlite3-0.dll + libsqlite3.dll.a + sqlite3.pc
#   curl       libcurl 7.88.1 (Schannel, SSPI, no other TLS/psl/idn/brotli/zstd/nghttp2) -> libcurl-4.dll
#   qtbase     Qt 6.4.2 qtbase: Core Gui Widgets Network (+Concurrent Xml Test), qwindows, schannel
#   sqlitecpp  SQLiteCpp 3.2.1, static, on the prefix's SQLite
#   googletest GoogleTest/GoogleMock 1.12.1 (/usr/src/googletest), static
#   multimedia Qt Multimedia 6.4.2 (+MultimediaWidgets), Windows Media Foundation plugin, no video shaders
#   httplib    cpp-httplib 0.11.4 single header + cpp-httplib.pc (the development service, tests only)
#   xlsxwriter zlib 1.2.13 and libxlsxwriter 1.1.4 (its own minizip), both static, + xlsxwriter.pc
#              (the day's Excel export)
#   smoke      cross-build + run the Qt / Multimedia / curl / SQLite smoke tests under wine + Xvfb (only if asked)
#   tarball    $WORK/vorantis-win64-prefix.tar.xz                                              (only if asked)
# Not here: QtKeychain (apt-get source qtkeychain: the mirror answers 404 for its orig tarball).
#
# Usage: build-prefix.sh                      # packages toolchain sqlite curl qtbase sqlitecpp googletest multimedia httplib xlsxwriter
#        build-prefix.sh smoke tarball        # only those steps
#        build-prefix.sh all                  # everything
# Heavy builds run under "nice -n 10" with at most 2 jobs (JOBS=...).
# Consumers: cmake -DCMAKE_TOOLCHAIN_FILE=$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake ...
set -euo pipefail

WORK=${WORK:-/var/tmp/vorantis-win64-build}
PREFIX=${PREFIX:-/opt/vorantis-win64}
JOBS=${JOBS:-2}
NICE="nice -n 10"
HOST=x86_64-w64-mingw32
TC=$WORK/mingw-w64-x86_64.cmake
SRC=$WORK/src
BLD=$WORK/build
LOG=$WORK/logs
GCCDIR=/usr/lib/gcc/$HOST/12-posix
mkdir -p "$SRC" "$BLD" "$LOG" "$PREFIX"

# Source packages come from the same Debian archive as the machine's binary packages.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >/etc/apt/sources.list.d/debian-src.sources
    apt-get update -qq
fi

say() { printf '\n=== %s: %s\n' "$(date +%H:%M:%S)" "$*"; }
timed() { local t0=$SECONDS; "$@"; say "done in $((SECONDS - t0)) s"; }

# apt-get source --download-only + dpkg-source -x, once per package
fetch_src() { # fetch_src <srcpkg> <dir>
    local pkg=$1 dir=$2
    [ -d "$SRC/$dir" ] && return 0
    ( cd "$SRC" && ls ${pkg}_*.dsc >/dev/null 2>&1 || apt-get source --download-only "$pkg" )
    ( cd "$SRC" && dpkg-source -x "$(ls ${pkg}_*.dsc | head -1)" "$dir" >"$LOG/$pkg-extract.log" )
}

step_packages() {
    local want="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev cmake ninja-build
                qt6-base-dev qt6-base-dev-tools dpkg-dev tcl8.6 make gcc python3 xz-utils"
    case " $* " in *" smoke "*) want="$want wine64 wine xvfb imagemagick fonts-noto-cjk";; esac
    local missing=""
    for p in $want; do dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"; done
    if [ -n "$missing" ]; then
        say "installing:$missing"
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
    fi
}

step_toolchain() {
    mkdir -p "$PREFIX/share/cmake"
    cat > "$TC.new" <<EOF
# CMake toolchain file: Debian 12 host -> Windows x86_64 (MinGW-w64, posix threads)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TOOLCHAIN_PREFIX $HOST)

set(CMAKE_C_COMPILER   /usr/bin/\${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/\${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  /usr/bin/\${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_AR           /usr/bin/\${TOOLCHAIN_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/\${TOOLCHAIN_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP      /usr/bin/\${TOOLCHAIN_PREFIX}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP        /usr/bin/\${TOOLCHAIN_PREFIX}-strip CACHE FILEPATH "")

# Dependency prefix built by build-prefix.sh
if(NOT DEFINED VORANTIS_WIN64_PREFIX)
  set(VORANTIS_WIN64_PREFIX $PREFIX)
endif()
set(CMAKE_FIND_ROOT_PATH /usr/\${TOOLCHAIN_PREFIX} \${VORANTIS_WIN64_PREFIX})
list(APPEND CMAKE_PREFIX_PATH \${VORANTIS_WIN64_PREFIX})

# Host programs from the host; libraries/headers/packages only from the target roots
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Never pick up the host's pkg-config .pc files
set(ENV{PKG_CONFIG_LIBDIR} "\${VORANTIS_WIN64_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
EOF
    # rewrite only when it changed, so finished builds are not reconfigured
    if cmp -s "$TC.new" "$TC"; then rm -f "$TC.new"; else mv "$TC.new" "$TC"; fi
    cmp -s "$TC" "$PREFIX/share/cmake/mingw-w64-x86_64.cmake" || cp "$TC" "$PREFIX/share/cmake/mingw-w64-x86_64.cmake"
}

step_sqlite() {
    if [ -f "$PREFIX/bin/libsqlite3-0.dll" ] && [ -z "${FORCE_SQLITE:-}" ]; then say "sqlite: installed, skip"; return; fi
    fetch_src sqlite3 sqlite3
    local b=$BLD/sqlite-amalg
    mkdir -p "$b"
    # 1) generate the amalgamation with the host compiler and tclsh (lemon, mkkeywordhash, mksqlite3c.tcl)
    if [ ! -f "$b/sqlite3.c" ]; then
        ( cd "$b" && $NICE "$SRC/sqlite3/configure" --disable-tcl >"$LOG/sqlite-hostconf.log" 2>&1 \
                  && $NICE make sqlite3.c >"$LOG/sqlite-amalg.log" 2>&1 )
    fi
    # 2) cross-compile it into a DLL + import library (Debian's feature set, minus the parser-changing ones)
    local defs="-DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
      -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
      -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_MATH_FUNCTIONS
      -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
      -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB"
    ( cd "$b" && $NICE $HOST-gcc-posix -O2 -fno-strict-aliasing $defs -DSQLITE_API='__declspec(dllexport)' \
          -shared -static-libgcc -o libsqlite3-0.dll sqlite3.c -Wl,--out-implib,libsqlite3.dll.a )
    install -d "$PREFIX/bin" "$PREFIX/lib/pkgconfig" "$PREFIX/include"
    install -m755 "$b/libsqlite3-0.dll" "$PREFIX/bin/"
    $HOST-strip --strip-unneeded "$PREFIX/bin/libsqlite3-0.dll"
    install -m644 "$b/libsqlite3.dll.a" "$PREFIX/lib/"
    install -m644 "$b/sqlite3.h" "$b/sqlite3ext.h" "$PREFIX/include/"
    cat > "$PREFIX/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$PREFIX
exec_prefix=\${prefix}
libdir=\${exec_prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine (amalgamation, Debian sqlite3 3.40.1-2+deb12u2 sources)
Version: 3.40.1
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

step_curl() {
    if [ -f "$PREFIX/bin/libcurl-4.dll" ] && [ -z "${FORCE_CURL:-}" ]; then say "curl: installed, skip"; return; fi
    if [ ! -d "$SRC/curl" ]; then
        fetch_src curl curl
        # Debian's tree has its GnuTLS and NSS flavour patches applied last (debian/rules pops them for
        # the OpenSSL build): undo them, or the library is called libcurl-nss. Then make the autotools
        # outputs newer than their inputs (autoconf/automake are not needed; AM_MAINTAINER_MODE is off).
        ( cd "$SRC/curl" && patch -R -p1 < debian/patches/99_nss.patch >/dev/null \
                        && patch -R -p1 < debian/patches/90_gnutls.patch >/dev/null \
                        && touch aclocal.m4 && sleep 1 && touch configure && sleep 1 \
                        && find . -name Makefile.in -exec touch {} + && touch lib/curl_config.h.in )
    fi
    rm -rf "$BLD/curl"; mkdir -p "$BLD/curl"
    ( cd "$BLD/curl" && $NICE "$SRC/curl/configure" --host=$HOST --build=x86_64-pc-linux-gnu --prefix="$PREFIX" \
        CC=$HOST-gcc-posix AR=$HOST-ar RANLIB=$HOST-ranlib RC=$HOST-windres STRIP=$HOST-strip \
        CFLAGS="-O2" PKG_CONFIG=/bin/false \
        --enable-shared --disable-static --disable-manual --disable-ldap --disable-ldaps --disable-rtsp \
        --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smtp \
        --disable-gopher --disable-mqtt --disable-smb \
        --with-schannel --without-openssl --without-gnutls --without-mbedtls --without-wolfssl \
        --without-bearssl --without-rustls --without-nss --without-hyper \
        --without-libpsl --without-libidn2 --without-winidn --without-brotli --without-zstd --without-zlib \
        --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-quiche --without-msh3 \
        --without-libssh2 --without-libssh --without-wolfssh --without-librtmp --without-libgsasl \
        --without-ca-bundle --without-ca-path --without-ca-fallback >"$LOG/curl-configure.log" 2>&1 )
    ( cd "$BLD/curl" && $NICE make -j"$JOBS" >"$LOG/curl-build.log" 2>&1 && make install >"$LOG/curl-install.log" 2>&1 )
    $HOST-strip --strip-unneeded "$PREFIX/bin/libcurl-4.dll"
}

step_qtbase() {
    if [ -f "$PREFIX/plugins/platforms/qwindows.dll" ] && [ -f "$PREFIX/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] \
       && [ -z "${FORCE_QTBASE:-}" ]; then say "qtbase: installed, skip"; return; fi
    if [ ! -d "$SRC/qt6-base" ]; then
        fetch_src qt6-base qt6-base
    fi
    qt_patch_wintab
    qt_patch_nogl
    qt_patch_nod2d
    local b=$BLD/qtbase
    mkdir -p "$b"
    $NICE cmake -G Ninja -S "$SRC/qt6-base" -B "$b" \
      -DCMAKE_TOOLCHAIN_FILE="$PREFIX/share/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_INSTALL_PREFIX="$PREFIX" \
      -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=ON \
      -DQT_HOST_PATH=/usr \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
      -DQT_BUILD_MANUAL_TESTS=OFF -DQT_BUILD_TESTS_BY_DEFAULT=OFF -DQT_BUILD_EXAMPLES_BY_DEFAULT=OFF \
      -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_dbus=OFF \
      -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF \
      -DFEATURE_androiddeployqt=OFF \
      -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
      -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF -DFEATURE_icu=OFF -DFEATURE_libproxy=OFF \
      -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
      -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
      -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
      -DFEATURE_system_textmarkdownreader=OFF \
      >"$LOG/qt-configure.log" 2>&1
    $NICE cmake --build "$b" --parallel "$JOBS" >"$LOG/qt-build.log" 2>&1
    cmake --install "$b" >"$LOG/qt-install.log" 2>&1
    qt_fixups
}

step_sqlitecpp() {
    if [ -f "$PREFIX/lib/libSQLiteCpp.a" ] && [ -z "${FORCE_SQLITECPP:-}" ]; then say "sqlitecpp: installed, skip"; return; fi
    fetch_src sqlitecpp sqlitecpp
    # static library (SQLiteCpp has no dllexport markup), linked to the prefix's SQLite DLL
    $NICE cmake -G Ninja -S "$SRC/sqlitecpp" -B "$BLD/sqlitecpp" \
        -DCMAKE_TOOLCHAIN_FILE="$PREFIX/share/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DSQLITECPP_INTERNAL_SQLITE=OFF \
        -DSQLITECPP_RUN_CPPLINT=OFF -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_BUILD_TESTS=OFF \
        -DSQLITECPP_BUILD_EXAMPLES=OFF -DSQLITE_ENABLE_COLUMN_METADATA=ON >"$LOG/sqlitecpp-configure.log" 2>&1
    $NICE cmake --build "$BLD/sqlitecpp" --parallel "$JOBS" >"$LOG/sqlitecpp-build.log" 2>&1
    cmake --install "$BLD/sqlitecpp" >"$LOG/sqlitecpp-install.log" 2>&1
}

step_googletest() {
    if [ -f "$PREFIX/lib/libgtest.a" ] && [ -z "${FORCE_GOOGLETEST:-}" ]; then say "googletest: installed, skip"; return; fi
    [ -f /usr/src/googletest/CMakeLists.txt ] || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends googletest
    $NICE cmake -G Ninja -S /usr/src/googletest -B "$BLD/googletest" \
        -DCMAKE_TOOLCHAIN_FILE="$PREFIX/share/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
        >"$LOG/gtest-configure.log" 2>&1
    $NICE cmake --build "$BLD/googletest" --parallel "$JOBS" >"$LOG/gtest-build.log" 2>&1
    cmake --install "$BLD/googletest" >"$LOG/gtest-install.log" 2>&1
}

step_httplib() {
    if [ -f "$PREFIX/include/httplib.h" ] && [ -f "$PREFIX/lib/pkgconfig/cpp-httplib.pc" ] && [ -z "${FORCE_HTTPLIB:-}" ]; then
        say "httplib: installed, skip"; return
    fi
    fetch_src cpp-httplib httplib
    # The upstream single header (Debian's -dev package holds the half that goes with its shared
    # library); only the development service and the tests use it, over plain HTTP.
    install -m 644 "$SRC/httplib/httplib.h" "$PREFIX/include/httplib.h"
    local version
    version=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$SRC/httplib/httplib.h")
    mkdir -p "$PREFIX/lib/pkgconfig"
    cat > "$PREFIX/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$PREFIX
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header only)
Version: ${version:-0}
Cflags: -I\${includedir} -D_WIN32_WINNT=0x0A00
Libs: -lws2_32
PC
}

# libxlsxwriter opens its workbook with minizip's fopen unless _WIN32 is defined, and its packager
# undefines _WIN32 for MinGW: a workbook path outside the ANSI code page (a Chinese user name)
# cannot be opened. Let MinGW take the Win32 branch, which converts the UTF-8 path to UTF-16 and
# opens it through minizip's iowin32 (compiled for MSVC only upstream).
xlsxwriter_patch_wide_paths() {
    local x=$SRC/libxlsxwriter
    grep -q 'if(MSVC OR MINGW)' "$x/CMakeLists.txt" && return 0
    python3 - "$x/src/packager.c" "$x/CMakeLists.txt" <<'EOF'
import sys
packager, cmake = sys.argv[1], sys.argv[2]
s = open(packager).read()
old = "#ifdef __MINGW32__\n#undef _WIN32\n#endif\n"
assert s.count(old) == 1, "packager.c changed"
open(packager, "w").write(s.replace(old, ""))
s = open(cmake).read()
old = "    if(MSVC)\n        list(APPEND LXW_SOURCES third_party/minizip/iowin32.c)"
assert old in s, "libxlsxwriter CMakeLists.txt changed"
open(cmake, "w").write(s.replace(old, "    if(MSVC OR MINGW)\n        list(APPEND LXW_SOURCES third_party/minizip/iowin32.c)"))
EOF
}

step_xlsxwriter() {
    if [ -f "$PREFIX/lib/libxlsxwriter.a" ] && [ -f "$PREFIX/lib/libz.a" ] && [ -f "$PREFIX/lib/pkgconfig/xlsxwriter.pc" ] \
        && [ -z "${FORCE_XLSXWRITER:-}" ]; then
        say "xlsxwriter: installed, skip"; return
    fi
    local tc=$PREFIX/share/cmake/mingw-w64-x86_64.cmake
    fetch_src zlib zlib
    fetch_src libxlsxwriter libxlsxwriter
    xlsxwriter_patch_wide_paths
    # zlib, static only: libz.a and its two headers, so the program ships no zlib DLL. (Qt's own
    # zlib is bundled inside Qt and not exported.)
    $NICE cmake -G Ninja -S "$SRC/zlib" -B "$BLD/zlib" -DCMAKE_TOOLCHAIN_FILE="$tc" \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release >"$LOG/zlib-configure.log" 2>&1
    $NICE cmake --build "$BLD/zlib" --target zlibstatic --parallel "$JOBS" >"$LOG/zlib-build.log" 2>&1
    mkdir -p "$PREFIX/lib" "$PREFIX/include"
    install -m 644 "$BLD/zlib/libzlibstatic.a" "$PREFIX/lib/libz.a"
    install -m 644 "$SRC/zlib/zlib.h" "$BLD/zlib/zconf.h" "$PREFIX/include/"
    # libxlsxwriter, static, with the minizip it carries (Debian's build uses the system's).
    $NICE cmake -G Ninja -S "$SRC/libxlsxwriter" -B "$BLD/libxlsxwriter" -DCMAKE_TOOLCHAIN_FILE="$tc" \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
        -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DZLIB_ROOT="$PREFIX" \
        >"$LOG/xlsxwriter-configure.log" 2>&1
    $NICE cmake --build "$BLD/libxlsxwriter" --parallel "$JOBS" >"$LOG/xlsxwriter-build.log" 2>&1
    cmake --install "$BLD/libxlsxwriter" >"$LOG/xlsxwriter-install.log" 2>&1
    # Its pkg-config file says "-lxlsxwriter -lz": both static archives of this prefix.
    grep -q -- '-lxlsxwriter -lz' "$PREFIX/lib/pkgconfig/xlsxwriter.pc"
}

step_multimedia() {
    if [ -f "$PREFIX/bin/Qt6Multimedia.dll" ] && [ -z "${FORCE_MULTIMEDIA:-}" ]; then say "multimedia: installed, skip"; return; fi
    if [ ! -d "$SRC/qt6-multimedia" ]; then
        fetch_src qt6-multimedia qt6-multimedia
        local m=$SRC/qt6-multimedia
        # (1) FindWMF.cmake asks for Mf, Mfplat, Mfuuid, Mfcore, Propsys: MinGW ships lower-case
        #     libmf.a ... and Linux file names are case-sensitive, so WMF was "not found".
        sed -i -E 's/(find_library\(WMF_[A-Z0-9]+_LIBRARY )([A-Za-z0-9]+)/\1\L\2/' "$m/cmake/FindWMF.cmake"
        # (2) the video shaders need Qt ShaderTools (qsb), which is not built here: make
        #     qt_internal_add_shaders a no-op (audio incl. QSoundEffect is unaffected; video
        #     rendering through QRhi would miss its shaders). The component must also be OPTIONAL:
        #     a plain "COMPONENTS ShaderTools" is recorded as a REQUIRED package and feature_summary()
        #     aborts the configure ("REQUIRED package(s) are missing").
        sed -i 's/^find_package(Qt6 COMPONENTS ShaderTools)$/find_package(Qt6 QUIET OPTIONAL_COMPONENTS ShaderTools)\nif(NOT COMMAND qt_internal_add_shaders)\n    message(WARNING "Qt ShaderTools not found: building Qt Multimedia without its precompiled video shaders")\n    function(qt_internal_add_shaders)\n    endfunction()\nendif()/' "$m/src/multimedia/CMakeLists.txt"
        # (4) Windows headers included with capitals (<Mferror.h>, <InitGuid.h>, ...): MinGW's are
        #     lower-case and Linux file names are case-sensitive ("fatal error: Mferror.h: No such file")
        for h in Dbt Functiondiscoverykeys_devpkey InitGuid Mferror Mfreadwrite Wmcodecdsp; do
            grep -rlE "#\s*include\s*<$h\.h>" "$m/src" | xargs -r sed -i -E "s/(#\s*include\s*<)$h\.h>/\1${h,,}.h>/"
        done
        local w=$m/src/plugins/multimedia/windows
        sed -i 's/^#include "Mfidl.h"$/#include <mfidl.h>/' "$w/common/mfmetadata_p.h"
        sed -i 's/^#include "Wmcodecdsp.h"$/#include <wmcodecdsp.h>/' "$w/decoder/mfaudiodecodercontrol.cpp"
        sed -i 's/^#include "QUrl.h"$/#include <QtCore\/qurl.h>/' "$w/player/mfplayercontrol_p.h"
        # (2b) the resource those shaders would fill is initialised by name in
        #     qvideoframeformat.cpp ("undefined reference to qInitResources_shaders()" at link time)
        sed -i 's/^    Q_INIT_RESOURCE(shaders);$/    \/\/ Q_INIT_RESOURCE(shaders); -- video shaders not built (no Qt ShaderTools in this prefix)/' \
            "$m/src/multimedia/video/qvideoframeformat.cpp"
        # (3) do not build the bundled Resonance Audio library when spatial audio is off
        sed -i 's/^add_subdirectory(resonance-audio)$/if(QT_FEATURE_spatialaudio)\n    add_subdirectory(resonance-audio)\nendif()/' "$m/src/CMakeLists.txt"
    fi
    $NICE cmake -G Ninja -S "$SRC/qt6-multimedia" -B "$BLD/qtmultimedia" \
        -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_spatialaudio=OFF -DFEATURE_spatialaudio_quick3d=OFF -DFEATURE_ffmpeg=OFF -DFEATURE_gstreamer=OFF \
        >"$LOG/qtmultimedia-configure.log" 2>&1
    $NICE cmake --build "$BLD/qtmultimedia" --parallel "$JOBS" >"$LOG/qtmultimedia-build.log" 2>&1
    cmake --install "$BLD/qtmultimedia" >"$LOG/qtmultimedia-install.log" 2>&1
}

# Debian's qt6-base +dfsg tarball has no src/3rdparty/wintab, but the Windows platform plugin
# includes <wintab.h> whenever QT_FEATURE_tabletevent is on ("fatal error: wintab.h: No such file").
# Build the plugin without its Wintab support (a plugin-local macro instead of QT_CONFIG(tabletevent),
# so QtGui keeps tablet events and WM_POINTER pen input still works).
qt_patch_wintab() {
    local w=$SRC/qt6-base/src/plugins/platforms/windows
    grep -q QWINDOWS_HAS_WINTAB "$w/CMakeLists.txt" && return 0
    sed -i 's/QT_CONFIG(tabletevent)/QWINDOWS_HAS_WINTAB/g' "$w/qwindowscontext.cpp"
    sed -i '10s/^#if QT_CONFIG(tabletevent)$/#if QWINDOWS_HAS_WINTAB/' "$w/qwindowspointerhandler.cpp"
    python3 - "$w/CMakeLists.txt" <<'EOF'
import sys
p = sys.argv[1]; s = open(p).read()
old = """qt_internal_extend_target(QWindowsIntegrationPlugin CONDITION QT_FEATURE_tabletevent
    SOURCES
        qwindowstabletsupport.cpp qwindowstabletsupport.h
    INCLUDE_DIRECTORIES"""
new = """qt_internal_extend_target(QWindowsIntegrationPlugin CONDITION QT_FEATURE_tabletevent AND EXISTS "${QtBase_SOURCE_DIR}/src/3rdparty/wintab/wintab.h"
    SOURCES
        qwindowstabletsupport.cpp qwindowstabletsupport.h
    DEFINES
        QWINDOWS_HAS_WINTAB=1
    INCLUDE_DIRECTORIES"""
assert old in s, "windows plugin CMakeLists.txt changed"
open(p, "w").write(s.replace(old, new))
EOF
}

# With -DFEATURE_opengl=OFF, Qt 6.4.2 still turns "Dynamic OpenGL" on (QT_FEATURE_dynamicgl 1 in
# qtgui-config.h), and qwindowswindow.cpp's isSoftwareGl() then uses QOpenGLStaticContext, which is
# not compiled: "'QOpenGLStaticContext' has not been declared". Require opengl there too.
# (Adding -DFEATURE_dynamicgl=OFF to the configure line is the cleaner fix; it was not tried here
#  because it rebuilds QtGui and QtWidgets.)
qt_patch_nogl() {
    local f=$SRC/qt6-base/src/plugins/platforms/windows/qwindowswindow.cpp
    grep -q '^#if QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)$' "$f" && return 0
    python3 - "$f" <<'EOF'
import sys
p = sys.argv[1]; s = open(p).read()
old = "static inline bool isSoftwareGl()\n{\n#if QT_CONFIG(dynamicgl)\n"
assert old in s, "qwindowswindow.cpp changed"
open(p, "w").write(s.replace(old, "static inline bool isSoftwareGl()\n{\n#if QT_CONFIG(dynamicgl) && QT_CONFIG(opengl)\n"))
EOF
}

# With -DFEATURE_direct2d=OFF, QtGui does not compile qwindowsdirectwritefontdatabase.cpp (its
# CMake condition needs direct2d AND directwrite AND directwrite3) but the Windows platform plugin
# uses the class when directwrite3 alone is on: "undefined reference to
# __imp__ZN31QWindowsDirectWriteFontDatabaseC1Ev" when linking qwindows.dll. Require direct2d there
# too (the plugin keeps the default GDI and FreeType font databases).
qt_patch_nod2d() {
    local f=$SRC/qt6-base/src/plugins/platforms/windows/qwindowsintegration.cpp
    grep -q '^#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)$' "$f" && return 0
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$f"
    [ "$(grep -c '^#if QT_CONFIG(directwrite3) && QT_CONFIG(direct2d)$' "$f")" = 2 ] || { echo "qwindowsintegration.cpp changed" >&2; return 1; }
}

# after-install fix-ups (see the report): keep the installed prefix self-contained
qt_fixups() {
    local f="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake"
    # qt.toolchain.cmake chain-loads the toolchain file it was configured with
    [ -f "$f" ] && sed -i "s#$WORK/mingw-w64-x86_64.cmake#$PREFIX/share/cmake/mingw-w64-x86_64.cmake#g" "$f"
    # the MinGW runtime DLLs every program built against this prefix needs
    cp -u "$GCCDIR/libstdc++-6.dll" "$GCCDIR/libgcc_s_seh-1.dll" /usr/$HOST/lib/libwinpthread-1.dll "$PREFIX/bin/"
}

# ---------------------------------------------------------------------------------------------
# smoke tests: Qt widgets window with Chinese text + QLocalServer, libcurl against a local HTTP
# server, SQLite WAL/upsert; all run under wine with a private Xvfb display and WINEPREFIX.
step_smoke() {
    local S=$WORK/smoke D=${SMOKE_DISPLAY:-:93} port=18093
    mkdir -p "$S/qtsmoke" "$S/www"
    write_smoke_sources "$S"
    # C tests
    $HOST-gcc-posix -O2 -I"$PREFIX/include" "$S/curltest.c" -o "$S/curltest.exe" -L"$PREFIX/lib" -lcurl
    $HOST-gcc-posix -O2 -I"$PREFIX/include" "$S/sqlitetest.c" -o "$S/sqlitetest.exe" -L"$PREFIX/lib" -lsqlite3
    # Qt test
    cmake -G Ninja -S "$S/qtsmoke" -B "$S/qtsmoke-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" >"$LOG/smoke-configure.log" 2>&1
    $NICE cmake --build "$S/qtsmoke-build" --parallel "$JOBS" >"$LOG/smoke-build.log" 2>&1
    # deployment folder
    local dep=$S/deploy
    rm -rf "$dep"; mkdir -p "$dep/platforms" "$dep/tls" "$dep/styles"
    cp "$S/qtsmoke-build/qtsmoke.exe" "$S/curltest.exe" "$S/sqlitetest.exe" "$dep/"
    cp "$PREFIX"/bin/Qt6Core.dll "$PREFIX"/bin/Qt6Gui.dll "$PREFIX"/bin/Qt6Widgets.dll "$PREFIX"/bin/Qt6Network.dll \
       "$PREFIX"/bin/libcurl-4.dll "$PREFIX"/bin/libsqlite3-0.dll \
       "$PREFIX"/bin/libstdc++-6.dll "$PREFIX"/bin/libgcc_s_seh-1.dll "$PREFIX"/bin/libwinpthread-1.dll "$dep/"
    cp "$PREFIX/plugins/platforms/qwindows.dll" "$dep/platforms/"
    cp "$PREFIX"/plugins/tls/qschannelbackend.dll "$dep/tls/" 2>/dev/null || true
    cp "$PREFIX"/plugins/styles/*.dll "$dep/styles/" 2>/dev/null || true
    local have_mm=0
    if [ -f "$PREFIX/bin/Qt6Multimedia.dll" ]; then
        have_mm=1
        cmake -G Ninja -S "$S/mmsmoke" -B "$S/mmsmoke-build" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" >"$LOG/mmsmoke-configure.log" 2>&1
        $NICE cmake --build "$S/mmsmoke-build" --parallel "$JOBS" >"$LOG/mmsmoke-build.log" 2>&1
        mkdir -p "$dep/multimedia"
        cp "$S/mmsmoke-build/mmsmoke.exe" "$PREFIX/bin/Qt6Multimedia.dll" "$dep/"
        cp "$PREFIX/plugins/multimedia/windowsmediaplugin.dll" "$dep/multimedia/"
        python3 -c "
import wave, struct, math
w = wave.open('$dep/beep.wav', 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b''.join(struct.pack('<h', int(8000*math.sin(2*math.pi*880*i/44100))) for i in range(44100//4))); w.close()"
    fi
    echo "hello from 127.0.0.1 — 你好" > "$S/www/hello.txt"
    # private X display, wine prefix and HTTP server; all ended by pid at the end
    export WINEPREFIX=$S/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    Xvfb "$D" -screen 0 1024x768x24 -nolisten tcp >"$LOG/xvfb.log" 2>&1 & local xpid=$!
    ( cd "$S/www" && exec python3 -m http.server $port --bind 127.0.0.1 >"$LOG/httpd.log" 2>&1 ) & local hpid=$!
    sleep 2
    [ -d "$WINEPREFIX" ] || DISPLAY=$D wineboot --init >"$LOG/wineboot.log" 2>&1 || true
    ( cd "$dep" && timeout 60 wine curltest.exe "http://127.0.0.1:$port/hello.txt" ) >"$LOG/smoke-curl.log" 2>&1 || true
    ( cd "$dep" && timeout 60 wine sqlitetest.exe ) >"$LOG/smoke-sqlite.log" 2>&1 || true
    ( cd "$dep" && DISPLAY=$D timeout 90 wine qtsmoke.exe ) >"$LOG/smoke-qt.log" 2>&1 & local qpid=$!
    sleep 7
    DISPLAY=$D import -window root "$S/qtsmoke-screenshot.png" || true
    wait $qpid || true
    if [ $have_mm = 1 ]; then
        ( cd "$dep" && timeout 60 wine mmsmoke.exe ) 2>&1 | grep -v '^ALSA lib' >"$LOG/smoke-mm.log" || true
    fi
    kill $xpid $hpid 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    cat "$LOG/smoke-curl.log" "$LOG/smoke-sqlite.log" "$LOG/smoke-qt.log"
    [ $have_mm = 1 ] && cat "$LOG/smoke-mm.log"
    local ok=1
    grep -q 'result=0 (No error) http=200' "$LOG/smoke-curl.log" || { ok=0; echo "curl smoke test FAILED"; }
    grep -q '^sqlite 3.40.1 v=' "$LOG/smoke-sqlite.log" || { ok=0; echo "sqlite smoke test FAILED"; }
    grep -q '^client received: pong' "$LOG/smoke-qt.log" || { ok=0; echo "Qt smoke test FAILED"; }
    # no sound card under Xvfb/wine here: "Ready" (status 2) = plugin loaded and WAV decoded
    if [ $have_mm = 1 ]; then grep -q '^status: 2' "$LOG/smoke-mm.log" || { ok=0; echo "Multimedia smoke test FAILED"; }; fi
    say "screenshot: $S/qtsmoke-screenshot.png; grab: $dep/qtsmoke-grab.png"
    [ $ok = 1 ]
}

write_smoke_sources() {
    local S=$1
    cat > "$S/curltest.c" <<'EOF'
/* Tiny libcurl smoke test: GET a URL, print status, body and the TLS backend. */
#include <stdio.h>
#include <curl/curl.h>

static size_t on_data(char *p, size_t sz, size_t n, void *ud) {
    fwrite(p, sz, n, stdout);
    (void)ud;
    return sz * n;
}

int main(int argc, char **argv) {
    const char *url = argc > 1 ? argv[1] : "http://127.0.0.1:18093/hello.txt";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl_version_info_data *vi = curl_version_info(CURLVERSION_NOW);
    printf("libcurl %s, ssl: %s\n", vi->version, vi->ssl_version ? vi->ssl_version : "none");
    CURL *c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    CURLcode rc = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    printf("\nresult=%d (%s) http=%ld\n", (int)rc, curl_easy_strerror(rc), code);
    curl_easy_cleanup(c);
    curl_global_cleanup();
    return rc == CURLE_OK && code == 200 ? 0 : 1;
}
EOF
    cat > "$S/sqlitetest.c" <<'EOF'
/* Tiny SQLite smoke test: WAL, busy timeout, upsert (needs >= 3.24). */
#include <stdio.h>
#include <sqlite3.h>
int main(void) {
    sqlite3 *db; char *err = 0;
    if (sqlite3_open("smoke.sqlite3", &db) != SQLITE_OK) return 1;
    sqlite3_busy_timeout(db, 10000);
    int rc = sqlite3_exec(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS kv(k TEXT PRIMARY KEY, v INTEGER);"
        "INSERT INTO kv VALUES('a',1) ON CONFLICT(k) DO UPDATE SET v=v+1;", 0, 0, &err);
    sqlite3_stmt *st; sqlite3_prepare_v2(db, "SELECT v, sqlite_version() FROM kv WHERE k='a'", -1, &st, 0);
    if (sqlite3_step(st) == SQLITE_ROW)
        printf("sqlite %s v=%d rc=%d %s\n", sqlite3_column_text(st, 1), sqlite3_column_int(st, 0), rc, err ? err : "");
    sqlite3_finalize(st); sqlite3_close(db);
    return rc;
}
EOF
    cat > "$S/qtsmoke/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.21)
project(qtsmoke LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets Network)
qt_standard_project_setup()
qt_add_executable(qtsmoke main.cpp)
target_link_libraries(qtsmoke PRIVATE Qt6::Widgets Qt6::Network)
EOF
    mkdir -p "$S/mmsmoke"
    cat > "$S/mmsmoke/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.21)
project(mmsmoke LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Multimedia)
qt_standard_project_setup()
qt_add_executable(mmsmoke main.cpp)
target_link_libraries(mmsmoke PRIVATE Qt6::Core Qt6::Multimedia)
EOF
    cat > "$S/mmsmoke/main.cpp" <<'EOF'
// Qt Multimedia smoke test: list audio outputs, load a WAV into QSoundEffect, play it once.
#include <QCoreApplication>
#include <QMediaDevices>
#include <QAudioDevice>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <cstdio>

static void say(const QString &s) { std::printf("%s\n", s.toUtf8().constData()); std::fflush(stdout); }

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const auto outs = QMediaDevices::audioOutputs();
    say(QStringLiteral("audio outputs: %1, default: '%2'").arg(outs.size()).arg(QMediaDevices::defaultAudioOutput().description()));
    QSoundEffect fx;
    QObject::connect(&fx, &QSoundEffect::statusChanged, [&] {
        say(QStringLiteral("status: %1").arg(int(fx.status())));  // 2 = Ready, 3 = Error
        if (fx.status() == QSoundEffect::Ready) fx.play();
    });
    QObject::connect(&fx, &QSoundEffect::playingChanged, [&] {
        say(QStringLiteral("playing: %1").arg(fx.isPlaying()));
        if (!fx.isPlaying()) app.quit();
    });
    fx.setSource(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/beep.wav")));
    QTimer::singleShot(8000, &app, [&] { say(QStringLiteral("timeout")); app.quit(); });
    return app.exec();
}
EOF
    cat > "$S/qtsmoke/main.cpp" <<'EOF'
// Qt 6 smoke test for the Windows prefix: widgets, Chinese text, QLocalServer/QLocalSocket,
// and the TLS backends Qt Network can load. Prints results on stdout and to qtsmoke-result.txt.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSslSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

static QString g_log;
static void report(const QString &line) {
    g_log += line + QLatin1Char('\n');
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int quitAfterMs = app.arguments().contains(QStringLiteral("--stay")) ? 0 : 8000;

    QWidget win;
    win.setWindowTitle(QStringLiteral("VORANTIS 冒烟测试"));
    auto *lay = new QVBoxLayout(&win);
    auto *def = new QLabel(QStringLiteral("默认字体：你好，世界！交易信号已到达。"));
    auto *noto = new QLabel(QStringLiteral("Noto Sans CJK SC：买入 卖出 止损 策略 20260115"));
    noto->setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 14));
    auto *status = new QLabel(QStringLiteral("本地服务器：启动中…"));
    lay->addWidget(def);
    lay->addWidget(noto);
    lay->addWidget(status);
    win.resize(520, 180);
    win.move(20, 20);
    win.show();

    report(QStringLiteral("Qt runtime %1, platform %2").arg(QString::fromLatin1(qVersion()), QGuiApplication::platformName()));
    report(QStringLiteral("default font: %1").arg(def->font().family()));
    report(QStringLiteral("TLS backends: %1, active: %2")
               .arg(QSslSocket::availableBackends().join(QLatin1Char(',')), QSslSocket::activeBackend()));

    const QString name = QStringLiteral("vorantis-smoke-%1").arg(QCoreApplication::applicationPid());
    QLocalServer server;
    QLocalServer::removeServer(name);
    const bool listening = server.listen(name);
    report(QStringLiteral("QLocalServer listen(%1): %2 %3").arg(name).arg(listening).arg(server.errorString()));

    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket *peer = server.nextPendingConnection();
        QObject::connect(peer, &QLocalSocket::readyRead, [peer, status] {
            const QByteArray msg = peer->readAll();
            report(QStringLiteral("server received: %1").arg(QString::fromUtf8(msg)));
            status->setText(QStringLiteral("本地服务器：收到 “%1”").arg(QString::fromUtf8(msg)));
            peer->write("pong");
            peer->flush();
        });
    });

    QLocalSocket client;
    QObject::connect(&client, &QLocalSocket::readyRead, [&] {
        report(QStringLiteral("client received: %1").arg(QString::fromUtf8(client.readAll())));
    });
    QObject::connect(&client, &QLocalSocket::connected, [&] {
        report(QStringLiteral("client connected"));
        client.write("ping 你好");
        client.flush();
    });
    client.connectToServer(name);

    QTimer::singleShot(4000, [&] {
        const bool ok = win.grab().save(QStringLiteral("qtsmoke-grab.png"));
        report(QStringLiteral("grab saved: %1").arg(ok));
    });
    if (quitAfterMs > 0)
        QTimer::singleShot(quitAfterMs, [&] {
            QFile f(QStringLiteral("qtsmoke-result.txt"));
            if (f.open(QIODevice::WriteOnly)) f.write(g_log.toUtf8());
            app.quit();
        });
    return app.exec();
}
EOF
}

step_tarball() {
    say "tarball"
    tar -C "$(dirname "$PREFIX")" -cJf "$WORK/vorantis-win64-prefix.tar.xz" "$(basename "$PREFIX")"
    ls -la "$WORK/vorantis-win64-prefix.tar.xz"
}

# ---------------------------------------------------------------------------------------------
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(packages toolchain sqlite curl qtbase sqlitecpp googletest multimedia httplib xlsxwriter)
[ "${steps[*]}" = all ] && steps=(packages toolchain sqlite curl qtbase sqlitecpp googletest multimedia httplib xlsxwriter smoke tarball)
for s in "${steps[@]}"; do
    say "step $s"
    case $s in
        packages) timed step_packages "${steps[@]}" ;;
        toolchain|sqlite|curl|qtbase|sqlitecpp|googletest|multimedia|httplib|xlsxwriter|smoke|tarball) timed "step_$s" ;;
        *) echo "unknown step $s" >&2; exit 2 ;;
    esac
done
