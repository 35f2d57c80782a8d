#!/bin/sh
# Builds Orvane, installing the Debian packages it needs when they are missing,
# then runs the windowed program (./orvane.sh run), builds and installs Orvane's
# Debian package (./orvane.sh package), or runs every test (./orvane.sh test):
# the plain suite, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the engine and command line under ThreadSanitizer, the command line under Valgrind,
# a short run of every fuzz target, and both programs of the installed package.
set -eu
cd "$(dirname "$0")"

# The mixed models' sparse factors (CHOLMOD) run on the system's BLAS:
# OpenBLAS's serial build is fast and starts no threads of its own.
packages="g++ cmake ninja-build libgtest-dev libcli11-dev qt6-base-dev qt6-svg-dev libquazip1-qt6-dev fonts-dejavu-core r-mathlib nlohmann-json3-dev libeigen3-dev libsuitesparse-dev libopenblas0-serial"
# Charts: Qt Charts finds its OpenGL module through the OpenGL development files.
packages="$packages qt6-charts-dev libqt6opengl6-dev"
case "${1:-run}" in
test) packages="$packages clang libclang-rt-14-dev lld valgrind desktop-file-utils appstream dpkg-dev poppler-utils" ;;
package) packages="$packages dpkg-dev" ;;
esac
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

# Line tables only (-g1): backtraces still name functions, files and lines;
# full debugging information took a fifth of compiling the windows here, and
# the package strips it.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build

# Builds the .deb and installs it with the Debian packages it depends on.
install_package() {
    (cd build && cpack -G DEB)
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$(ls -t ./build/orvane_*.deb | head -n 1)"
}

case "${1:-run}" in
run)
    exec ./build/orvane
    ;;
package)
    install_package
    ;;
test)
    ctest --preset default
    for preset in sanitize thread fuzz; do
        echo "== $preset"
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset"
        ctest --preset "$preset"
    done
    echo "== installed package"
    install_package
    /usr/bin/orvane-cli complete -n 3 -m 4 /usr/share/orvane/examples/complete.txt >/dev/null
    QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/orvane --quit-after-start
    echo "both installed programs start"
    ;;
*)
    echo "usage: $0 [run|package|test]" >&2
    exit 2
    ;;
esac
