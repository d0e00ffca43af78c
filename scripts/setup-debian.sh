#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and the demo need.
# Does nothing when they are all present already.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git curl ca-certificates procps
    libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev libutfcpp-dev libcpp-httplib-dev
    libsqlite3-dev libsqlitecpp-dev sqlite3
    # the day's export as an Excel workbook (libxlsxwriter packs it with zlib)
    libxlsxwriter-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # the user guide's page, made from its Markdown at build time
    cmark
    # GUI: Qt 6 Widgets, Network, Multimedia, the keychain, fonts with Chinese glyphs
    qt6-base-dev qt6-multimedia-dev qtkeychain-qt6-dev qt6-qpa-plugins libsecret-1-0
    fonts-noto-cjk fonts-dejavu-core
    # GUI tests: a virtual display, a tray host, a window manager that frames windows, a session
    # bus with a keyring
    xvfb xauth x11-utils xdotool trayer openbox dbus gnome-keyring libxcb1-dev
    # checks: a comma-decimal locale, the Windows cross compiler (syntax only), clang-tidy
    locales g++-mingw-w64-x86-64-posix clang-tidy
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Number texts are tested under a locale that writes a decimal comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
fi
