# The Linux release: a Debian package made by cpack (scripts/package-deb.sh builds it).
# Runtime dependencies on Qt and the other shared libraries are found by dpkg-shlibdeps; what is
# loaded only at run time is listed by hand.
if(WIN32 OR APPLE OR CMAKE_CROSSCOMPILING OR NOT VORANTIS_WITH_GUI)
    return()
endif()

# The package is named for the project version; the program tells the service (User-Agent) and
# the version check its own. They must be one version.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/core/common/version.h)
file(STRINGS ${PROJECT_SOURCE_DIR}/core/common/version.h VORANTIS_APP_VERSION_LINE REGEX "APP_VERSION = \"")
string(REGEX MATCH "\"([^\"]*)\"" _ "${VORANTIS_APP_VERSION_LINE}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "core/common/version.h says APP_VERSION \"${CMAKE_MATCH_1}\" but the project "
        "version is ${PROJECT_VERSION}: the package would carry a program of another version")
endif()

set(VORANTIS_PACKAGE_CONTACT "VORANTIS developers <dev@vorantis.invalid>")
add_subdirectory(packaging/linux)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorantis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORANTIS_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "沪深 A 股实时交易信号桌面客户端")
# One line per sentence: Debian wants lines that fit an 80-column terminal (a Chinese character
# takes two).
set(CPACK_PACKAGE_DESCRIPTION [[
常驻系统托盘，通过一条持续的连接接收信号服务推送的交易信号：
买入、卖出、撤单、撤回、接近涨停与 ETF 开平仓。
断线或重启后从最后收到的序号续传，不漏不重。
每条信号先存入本地缓存再显示，按交易日列出；
新信号以通知卡片和提示音提醒，另有次日备选股票列表。
令牌保存在系统钥匙环（Secret Service）中。
.
vorantis --cli 不需要图形界面，每条信号打印一行。]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vorantis_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, unseen by dpkg-shlibdeps: Qt's platform plugins (xcb, wayland), libsecret
# (QtKeychain's Secret Service), and the CA bundle libcurl checks HTTPS against. Qt Multimedia's
# backend plugins come with libqt6multimedia6 itself.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsecret-1-0, ca-certificates")
# The themes' Chinese UI fonts fall back to Noto Sans CJK SC.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
# A Secret Service keeps the token; without one it stays in a private file.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
