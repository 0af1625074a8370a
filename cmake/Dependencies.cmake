# The libraries of the product, found for the system being built. Targets:
#   CURL::libcurl   Linux: libcurl4-openssl-dev. Windows: built from Debian's
#                   curl source with Schannel, decoding gzip with the static
#                   zlib and zstd with the static libzstd that the same script
#                   builds (scripts/windows-deps.sh).
#   vl_simpleini    the SimpleIni header with the system's text conversion:
#                   ICU on Linux (Debian builds it so), Win32 on Windows.
#   vl_sodium       libsodium, where present (Linux: libsodium-dev; Windows:
#                   built from Debian's source).
#   vl_zstd         libzstd, for patches (Linux: libzstd-dev; Windows: built
#                   from Debian's source).
#   OpenSSL::Crypto, X11::X11   Linux only; Windows uses its own services.
find_package(Threads REQUIRED)
if(WIN32)
  # libcurl's package asks for ZLIB: the static library of the deps prefix
  # (windows-deps.sh builds no zlib DLL).
  find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
endif()
find_package(CURL REQUIRED)

add_library(vl_simpleini INTERFACE)
add_library(vl_sodium INTERFACE)
add_library(vl_zstd INTERFACE)

if(WIN32)
  # Only the deps prefix and mingw's own folders are searched (the toolchain
  # file's root path), so no Linux header can come in.
  find_path(VL_SIMPLEINI_INCLUDE_DIR SimpleIni.h REQUIRED)
  target_include_directories(vl_simpleini SYSTEM INTERFACE ${VL_SIMPLEINI_INCLUDE_DIR})
  target_compile_definitions(vl_simpleini INTERFACE SI_CONVERT_WIN32)

  find_path(VL_SODIUM_INCLUDE_DIR sodium.h)
  find_library(VL_SODIUM_LIBRARY NAMES libsodium.a sodium)
  if(VL_SODIUM_INCLUDE_DIR AND VL_SODIUM_LIBRARY)
    set(VL_HAVE_SODIUM ON)
    target_include_directories(vl_sodium SYSTEM INTERFACE ${VL_SODIUM_INCLUDE_DIR})
    # The static library: no __declspec(dllimport) on its symbols.
    target_compile_definitions(vl_sodium INTERFACE SODIUM_STATIC)
    target_link_libraries(vl_sodium INTERFACE ${VL_SODIUM_LIBRARY})
  endif()

  find_path(VL_ZSTD_INCLUDE_DIR zstd.h REQUIRED)
  find_library(VL_ZSTD_LIBRARY NAMES libzstd.a REQUIRED)
  target_include_directories(vl_zstd SYSTEM INTERFACE ${VL_ZSTD_INCLUDE_DIR})
  target_link_libraries(vl_zstd INTERFACE ${VL_ZSTD_LIBRARY})
else()
  find_package(PkgConfig REQUIRED)
  find_package(OpenSSL 3 REQUIRED)
  find_package(X11 REQUIRED)
  pkg_check_modules(SIMPLEINI REQUIRED IMPORTED_TARGET simpleini)
  target_link_libraries(vl_simpleini INTERFACE PkgConfig::SIMPLEINI)
  target_compile_definitions(vl_simpleini INTERFACE SI_CONVERT_ICU)

  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd>=1.5)
  target_link_libraries(vl_zstd INTERFACE PkgConfig::ZSTD)

  pkg_check_modules(SODIUM QUIET IMPORTED_TARGET libsodium)
  if(SODIUM_FOUND)
    set(VL_HAVE_SODIUM ON)
    target_link_libraries(vl_sodium INTERFACE PkgConfig::SODIUM)
  endif()
endif()
