# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, for std::thread).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake -DZD9_WINDOWS_DEPS=<prefix> ...
# ZD9_WINDOWS_DEPS is where scripts/build-windows.sh installs the cross-built static libraries;
# CMake and pkg-config look for target libraries there and in the MinGW sysroot, never on the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZD9_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${ZD9_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZD9_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${ZD9_MINGW_TRIPLE}-windres)

# The sysroot sits beside the compiler: <bindir>/../x86_64-w64-mingw32 (zlib from libz-mingw-w64-dev is there).
find_program(ZD9_MINGW_GCC ${CMAKE_C_COMPILER} REQUIRED)
get_filename_component(ZD9_MINGW_BINDIR "${ZD9_MINGW_GCC}" DIRECTORY)
get_filename_component(ZD9_MINGW_SYSROOT "${ZD9_MINGW_BINDIR}/../${ZD9_MINGW_TRIPLE}" ABSOLUTE)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZD9_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH "${ZD9_MINGW_SYSROOT}" ${ZD9_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target only (set here, so a regeneration run by Ninja sees it too).
if(ZD9_WINDOWS_DEPS)
    set(ENV{PKG_CONFIG_LIBDIR} "${ZD9_WINDOWS_DEPS}/lib/pkgconfig")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

# Self-contained binaries: the C and C++ runtimes and winpthreads linked in, so a module or program
# needs nothing beside it but Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
