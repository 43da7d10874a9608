# 32-bit Windows console executables built by the i686 mingw-w64 cross compiler,
# run under wine by ctest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# The C runtime these compilers link by default (not the UCRT).
set(MATCALC_C_RUNTIME msvcrt)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The C++ and compiler runtimes go into every executable, tests included, so
# that only the system's msvcrt.dll is needed. Large-address-aware: on 64-bit
# Windows a 32-bit process then has 4 GiB of address space instead of 2, as the
# Linux build has on a 64-bit kernel, room for an intermediate of a gigabyte.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--large-address-aware")

# A quiet wine with a 32-bit prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEARCH=win32 WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix wine)
