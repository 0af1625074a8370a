# The signed test updater, Updater-signed.exe, for the tests of signed
# releases in either build: the real minisign (run on the build host, also
# when cross-building) makes a test key pair once per build folder, in
# <build>/test-release-key (release.pub, release.key without a password), and
# a copy of the updater carries its public key. Its own key file overrides the
# release key of vl_engine at link time, so no shipped build can have its key
# replaced.
#
# vl_add_signed_test_updater() sets VL_MINISIGN (empty when minisign is not
# installed: then there is no target) and VL_TEST_KEY_DIR in the caller.
function(vl_add_signed_test_updater)
  find_program(VL_MINISIGN minisign)
  set(VL_MINISIGN "${VL_MINISIGN}" PARENT_SCOPE)
  if(NOT VL_MINISIGN)
    return()
  endif()
  set(key_dir ${CMAKE_BINARY_DIR}/test-release-key)
  set(VL_TEST_KEY_DIR ${key_dir} PARENT_SCOPE)
  if(NOT EXISTS ${key_dir}/release.pub)
    file(MAKE_DIRECTORY ${key_dir})
    execute_process(COMMAND ${VL_MINISIGN} -G -W -p ${key_dir}/release.pub -s ${key_dir}/release.key
                    RESULT_VARIABLE keygen OUTPUT_QUIET ERROR_QUIET)
    if(NOT keygen EQUAL 0)
      message(FATAL_ERROR "minisign could not make the test key pair")
    endif()
  endif()
  file(STRINGS ${key_dir}/release.pub pub_lines)
  list(GET pub_lines 1 public_key)

  add_executable(UpdaterSigned ${PROJECT_SOURCE_DIR}/app/main.cpp
    ${PROJECT_SOURCE_DIR}/tests/e2e/test_release_key.cpp)
  set_target_properties(UpdaterSigned PROPERTIES OUTPUT_NAME Updater-signed SUFFIX .exe)
  target_include_directories(UpdaterSigned PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(UpdaterSigned PRIVATE vl_app)
  target_compile_definitions(UpdaterSigned PRIVATE VL_TEST_RELEASE_KEY="${public_key}"
    ${VL_REVISION_DEFINITION})
  if(WIN32)
    # Like Updater.exe: a window program whose console modes attach to the caller's console.
    set_target_properties(UpdaterSigned PROPERTIES WIN32_EXECUTABLE ON)
  endif()
  vl_target_warnings(UpdaterSigned)
endfunction()
