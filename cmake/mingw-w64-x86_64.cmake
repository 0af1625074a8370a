# Toolchain for the Windows x64 build: Debian's mingw-w64 with posix threads
# (std::thread and std::mutex need them), linked statically so that the
# programs import only DLLs that ship with Windows.
#
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVL_WIN_DEPS=build-win/deps/prefix
#
# VL_WIN_DEPS is where scripts/build-windows.sh installs the libraries built
# from Debian's sources (libcurl, GoogleTest, libsodium) and the SimpleIni header.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 10.0)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VL_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VL_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VL_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VL_MINGW_HOST}-windres)
# The -posix drivers hide the binutils prefix from CMake's own guess.
find_program(CMAKE_AR ${VL_MINGW_HOST}-gcc-ar-posix REQUIRED)
find_program(CMAKE_RANLIB ${VL_MINGW_HOST}-gcc-ranlib-posix REQUIRED)
find_program(CMAKE_OBJDUMP ${VL_MINGW_HOST}-objdump REQUIRED)

# Handed on to try_compile and to the dependency builds that use this file.
set(VL_WIN_DEPS "" CACHE PATH "Prefix of the Windows builds of the dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VL_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${VL_MINGW_HOST})
if(VL_WIN_DEPS)
  get_filename_component(_vl_deps "${VL_WIN_DEPS}" ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${_vl_deps}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static also takes winpthread's static library; no libgcc_s, libstdc++ or
# libwinpthread DLL has to travel with the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
