# Windows x64 with MinGW-w64 (posix threads) from Debian, against the dependency prefix that
# scripts/windows/deps.sh installs (Qt, libcurl, SQLite, SQLiteCpp, GoogleTest and the MinGW
# runtime built for Windows, plus the header-only libraries the build machine has).
#
# Qt's own toolchain file in the prefix loads the compiler settings the prefix was built with
# (share/cmake/mingw-w64-x86_64.cmake: compilers, find roots, pkg-config confined to the prefix)
# and points Qt at the build machine's moc, rcc and uic.
if(NOT DEFINED VORANTIS_WIN64_PREFIX)
    if(DEFINED ENV{VORANTIS_WIN64_PREFIX} AND NOT "$ENV{VORANTIS_WIN64_PREFIX}" STREQUAL "")
        set(VORANTIS_WIN64_PREFIX "$ENV{VORANTIS_WIN64_PREFIX}")
    else()
        set(VORANTIS_WIN64_PREFIX /opt/vorantis-win64)
    endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORANTIS_WIN64_PREFIX)

if(NOT EXISTS "${VORANTIS_WIN64_PREFIX}/lib/cmake/Qt6/qt.toolchain.cmake")
    message(FATAL_ERROR "No Windows dependency prefix at ${VORANTIS_WIN64_PREFIX}: run scripts/windows/deps.sh")
endif()
include("${VORANTIS_WIN64_PREFIX}/lib/cmake/Qt6/qt.toolchain.cmake")

# ctest (and gtest_discover_tests) run the Windows programs under Wine through this wrapper.
get_filename_component(VORANTIS_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../../scripts/windows/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VORANTIS_WINE_RUN}")
