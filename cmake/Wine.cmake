# Windows programs run under Wine, in one prefix per Windows build folder that
# a whole test run shares: the Windows build's CTest starts every test program
# through scripts/wine-run.sh (the cross-compiling emulator), and the Linux
# build's drivers of the Windows programs (label "wine") use the same prefix.
# The fixture test "wine_prefix" makes the prefix (about 20 s) before the
# first test that needs it.
if(WIN32)
  set(VL_WINDOWS_BUILD_DIR "${CMAKE_BINARY_DIR}")
else()
  set(VL_WINDOWS_BUILD_DIR "${PROJECT_SOURCE_DIR}/build-win" CACHE PATH
      "The Windows build whose programs the tests labelled wine run")
endif()
set(VL_WINEPREFIX "${VL_WINDOWS_BUILD_DIR}/wine-prefix")
set(VL_WINE_RUN "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh")
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VL_WINE_RUN};--prefix;${VL_WINEPREFIX}")
endif()

# Call once in the test tree; tests that run Windows programs then say
# FIXTURES_REQUIRED wine_prefix (vl_add_test does so for the Windows build's
# test programs and for the Linux ones labelled wine).
# In the Linux build it does nothing while there is no Windows build.
function(vl_add_wine_prefix_fixture)
  add_test(NAME wine_prefix COMMAND sh -c
    "if [ -f \"$0/CMakeCache.txt\" ]; then exec \"$1\" --prefix \"$0/wine-prefix\" --init; fi"
    "${VL_WINDOWS_BUILD_DIR}" "${VL_WINE_RUN}")
  set_tests_properties(wine_prefix PROPERTIES
    FIXTURES_SETUP wine_prefix LABELS wine TIMEOUT 300)
endfunction()

# A test that fails when one of the programs imports a DLL that Windows does
# not ship (see scripts/check-windows-imports.sh); it also lists the imports.
function(vl_check_windows_imports)
  set(files)
  foreach(target IN LISTS ARGN)
    list(APPEND files "$<TARGET_FILE:${target}>")
  endforeach()
  list(GET ARGN 0 first)
  add_test(NAME windows_imports_${first}
    COMMAND "${PROJECT_SOURCE_DIR}/scripts/check-windows-imports.sh" "${CMAKE_OBJDUMP}" ${files})
  set_tests_properties(windows_imports_${first} PROPERTIES LABELS unit)
endfunction()
