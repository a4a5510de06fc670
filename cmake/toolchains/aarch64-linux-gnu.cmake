# Cross build for arm64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu) and the arm64 libraries of Debian's multiarch
# (/usr/lib/aarch64-linux-gnu); tests run under qemu's user-mode emulator.
# scripts/test-arm64 installs all of it and uses this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Libraries, their CMake packages and pkg-config files are looked up in the
# arm64 folders only, never in the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# ctest (and test discovery) run the test programs through the emulator;
# the programs they start are run by the kernel's binfmt_misc entry for arm64.
find_program(VANTORO_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTORO_QEMU_AARCH64})
