# Installing and packaging. Every destination is relative to the install
# prefix, so `cmake --install build --prefix DIR` and DESTDIR both relocate
# the whole installation; `cpack -G DEB` installs the same rules below /usr.
#
#   <prefix>/bin/vellacor-publish
#   <prefix>/lib/vellacor/Updater.exe, UpdaterWindow.so   the pristine updater
#   <prefix>/lib/systemd/system/vellacor-update.{service,timer}
#
# The installed updater is never run where it lies: the package's maintainer
# scripts copy it into the program folder (VL_PACKAGE_PROGRAM_DIR), which
# the update server owns from then on, so that a self-replacement there
# leaves every file of the package as dpkg installed it.
include(GNUInstallDirs)

set(VL_INSTALL_PKGLIBDIR "${CMAKE_INSTALL_LIBDIR}/vellacor" CACHE STRING
    "Where the pristine Updater.exe and UpdaterWindow.so go, relative to the prefix")
set(VL_INSTALL_UNITDIR "lib/systemd/system" CACHE STRING
    "Where the systemd service and timer go, relative to the prefix")
set(VL_PACKAGE_USER vellacor CACHE STRING "The system user the package's service runs as")
set(VL_PACKAGE_HOME "/var/lib/vellacor" CACHE PATH "The home of that user")
set(VL_PACKAGE_PROGRAM_DIR "/var/lib/vellacor/program" CACHE PATH
    "The program folder the package lays out and its service updates")
foreach(dir VL_INSTALL_PKGLIBDIR VL_INSTALL_UNITDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix: \"${${dir}}\"")
  endif()
endforeach()

set(vl_deb_dir ${PROJECT_SOURCE_DIR}/cmake/debian)
set(vl_deb_out ${CMAKE_BINARY_DIR}/debian)
set(VL_PACKAGE_VERSION ${PROJECT_VERSION})
set(VL_PACKAGE_LIBDIR_FULL /usr/${VL_INSTALL_PKGLIBDIR})

install(TARGETS vellacor-publish RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT updater)
install(TARGETS Updater RUNTIME DESTINATION ${VL_INSTALL_PKGLIBDIR} COMPONENT updater)
# A library that is loaded, not linked: no execute bit, as for any plugin.
install(TARGETS UpdaterWindow LIBRARY DESTINATION ${VL_INSTALL_PKGLIBDIR} COMPONENT window
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The build's run path (app/CMakeLists.txt) becomes the installed one.
get_target_property(vl_build_runpath Updater INSTALL_RPATH)
install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VL_INSTALL_PKGLIBDIR}/Updater.exe\"
  OLD_RPATH \"${vl_build_runpath}\" NEW_RPATH \"\\\$ORIGIN\")" COMPONENT updater)

foreach(unit vellacor-update.service vellacor-update.timer)
  configure_file(${vl_deb_dir}/${unit}.in ${vl_deb_out}/${unit} @ONLY)
  install(FILES ${vl_deb_out}/${unit} DESTINATION ${VL_INSTALL_UNITDIR} COMPONENT updater)
endforeach()
foreach(script lay-out-program-folder)
  configure_file(${vl_deb_dir}/${script}.in ${vl_deb_out}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
  install(PROGRAMS ${vl_deb_out}/${script} DESTINATION ${VL_INSTALL_PKGLIBDIR} COMPONENT updater)
endforeach()

# Maintainer scripts, one folder per package as CPack wants them.
foreach(pair updater:postinst updater:prerm updater:postrm window:postinst window:postrm)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 script)
  configure_file(${vl_deb_dir}/${component}.${script}.in ${vl_deb_out}/${component}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
endforeach()

# Policy wants the changelog and the manual page compressed with gzip -9n
# (no name, no time), so that the same text makes the same bytes.
foreach(doc changelog vellacor-publish.1)
  configure_file(${vl_deb_dir}/${doc}.in ${vl_deb_out}/${doc} @ONLY)
  execute_process(COMMAND gzip -9nc ${vl_deb_out}/${doc}
                  OUTPUT_FILE ${vl_deb_out}/${doc}.gz RESULT_VARIABLE vl_gzip)
  if(NOT vl_gzip EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${vl_deb_out}/${doc}")
  endif()
endforeach()
install(FILES ${vl_deb_out}/vellacor-publish.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT updater)
foreach(pair updater:vellacor-updater window:vellacor-updater-window)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${vl_deb_dir}/copyright ${vl_deb_out}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellacor-updater)
set(CPACK_PACKAGE_VENDOR Vellacor)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL updater window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vellacor-updater)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vellacor <updater@vellacor.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link, as dpkg-shlibdeps finds them: the
# updater's package gets no window library, since Updater.exe loads the
# window's only in window mode.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_UPDATER_PACKAGE_NAME vellacor-updater)
set(CPACK_DEBIAN_UPDATER_PACKAGE_DEPENDS "adduser")
# Each description's first line is its package's synopsis: without a
# CPACK_PACKAGE_DESCRIPTION_SUMMARY, CPack puts no other line before it.
set(CPACK_DEBIAN_UPDATER_DESCRIPTION
    "Keeps the Vellacor program folder equal to what its update server publishes
The updater fetches the manifest that the update server publishes, downloads
every file of the program folder that is missing or differs, checks each one
against its digest and replaces itself when the server offers a new updater.
This package holds the updater without a window (--check, --unattended), a
nightly systemd timer that is not enabled, the system user it runs as, and
vellacor-publish, which turns a release folder into its manifest.")
set(CPACK_DEBIAN_UPDATER_PACKAGE_CONTROL_EXTRA
    ${vl_deb_out}/updater/postinst ${vl_deb_out}/updater/prerm ${vl_deb_out}/updater/postrm)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME vellacor-updater-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "vellacor-updater (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "Window of the Vellacor updater (wxWidgets on GTK 3)
The window in which the Vellacor updater shows an update as it runs, with
its progress, its buttons and the proxy settings dialog. The updater loads
it only when it is started without --check or --unattended, so servers that
update without a window need not install it.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_CONTROL_EXTRA
    ${vl_deb_out}/window/postinst ${vl_deb_out}/window/postrm)
include(CPack)
