#!/usr/bin/env bash
# Installs the Debian packages Quillnest needs, but only those that are missing,
# so that a second run costs a second. Usage: scripts/deps.sh [build|test]
set -euo pipefail
want=${1:-build}

build_pkgs=(
  cmake ninja-build g++ lld pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6
  qt6-image-formats-plugins qt6-qpa-plugins libqt6dbus6
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xkb-dev libxext-dev libxfixes-dev libxtst-dev libxrandr-dev libxdamage-dev
  libpulse-dev libglib2.0-dev libpipewire-0.3-dev libspa-0.2-dev libwayland-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-rus
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libjpeg62-turbo-dev
  fonts-inter fonts-dejavu-core fonts-noto-color-emoji
)
# Movies (recorded and the onboarding's) go through FFmpeg alone. Sounds and the
# microphone use libpulse directly (PulseAudio or pipewire-pulse); the camera is read
# from the kernel (V4L2), its Motion-JPEG pictures by libjpeg (which tells corrupt ones).
run_pkgs=(xdg-utils qt6-wayland)
test_pkgs=(
  xvfb xauth openbox trayer xdotool xclip x11-utils x11-xserver-utils imagemagick
  python3 python3-pytest python3-xlib xserver-xorg-core xserver-xorg-video-dummy x11-xkb-utils
  tesseract-ocr xcompmgr sox pulseaudio pulseaudio-utils dbus dbus-x11 procps util-linux iproute2 strace ffmpeg clang-format
  bindfs openssl pngcheck
  desktop-file-utils python3-gi gir1.2-glib-2.0
  pipewire pipewire-pulse wireplumber pipewire-bin
  sway xwayland xdg-desktop-portal xdg-desktop-portal-wlr grim wl-clipboard wtype qt6-wayland dbus-user-session
)
# The GNOME desktop of the end-to-end tests (tests/e2e/harness/gnome.py): gnome-shell (mutter)
# with the portal's GNOME backend, dconf for its settings, gsettings and gdbus to set and ask
# it, and GTK for the other program's window the tests put beside ours. The shell's notification
# service (org.freedesktop.Notifications) is a gjs script it starts through the session bus.
test_pkgs+=(gnome-shell mutter xdg-desktop-portal-gnome dconf-service libglib2.0-bin gir1.2-gtk-3.0 gjs)
# The KDE Plasma test desktop (tests/e2e/harness/kde.py): KWin, Plasma's shell with its panel
# and tray, and KDE's portal backend with the QML modules its windows are made of.
test_pkgs+=(
  kwin-wayland plasma-workspace plasma-desktop xdg-desktop-portal-kde qtwayland5 kwayland-integration
  qml-module-org-kde-kirigami2 qml-module-qtquick-layouts qml-module-qtquick-controls2 qml-module-org-kde-pipewire
)

pkgs=("${build_pkgs[@]}")
case "$want" in
  run) pkgs+=("${run_pkgs[@]}") ;;
  test) pkgs+=("${test_pkgs[@]}") ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
