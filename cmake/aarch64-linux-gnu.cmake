# Cross-builds the library, the host, the tools and the tests for arm64 with Debian's cross
# toolchain and the :arm64 packages from `scripts/bootstrap.sh --arch=arm64`; the programs
# run under qemu's user-mode emulator (at build time too, for the packer). Read by CMake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# No -L: with it, qemu pairs the cross toolchain's loader with Debian's arm64 libc of another
# revision, and every child a program forks hangs before it execs.
# A full path: the tests exec it themselves, without a search of PATH.
find_program(VALDOR_QEMU_AARCH64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VALDOR_QEMU_AARCH64})

# The packages that cannot be installed beside their amd64 versions are unpacked here.
if(NOT VALDOR_ARM64_SYSROOT)
  set(VALDOR_ARM64_SYSROOT "${CMAKE_BINARY_DIR}/sysroot")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VALDOR_ARM64_SYSROOT)
list(PREPEND CMAKE_PREFIX_PATH "${VALDOR_ARM64_SYSROOT}/usr")

# pkg-config sees arm64's .pc files and the architecture-independent ones, never amd64's.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${VALDOR_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
