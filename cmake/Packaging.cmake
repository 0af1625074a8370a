# Installing and packaging: `cmake --install` puts vellacor-publish among
# the commands and Updater.exe, with the window's library beside it, into
# the program folder; `cpack -G DEB` makes a Debian package of the same.
include(GNUInstallDirs)

# The program folder is where updates land, so it is no system folder that
# the package manager owns file by file.
set(VL_INSTALL_PROGRAM_DIR "/opt/vellacor" CACHE PATH
    "Where cmake --install and the package put Updater.exe (the program folder)")

install(TARGETS Updater RUNTIME DESTINATION ${VL_INSTALL_PROGRAM_DIR})
install(TARGETS UpdaterWindow LIBRARY DESTINATION ${VL_INSTALL_PROGRAM_DIR})
install(TARGETS vellacor-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellacor-updater)
set(CPACK_PACKAGE_VENDOR Vellacor)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Keeps the Vellacor program folder equal to what its update server publishes")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vellacor <updater@vellacor.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
