# The Windows window: dialog procedures over the templates of a resource
# script, the common controls and a progress bar of our own. No toolkit.
enable_language(RC)

add_library(vl_ui STATIC
  main_window_win.cpp
  proxy_dlg_win.cpp
  text_progress_accessible_win.cpp
  text_progress_win.cpp
  updater_dlg_win.cpp
  updater_dlg_messages_win.cpp
)
target_link_libraries(vl_ui PUBLIC vl_ui_rules vl_engine vl_transfer vl_runtime vl_platform
  comctl32 gdi32 user32 oleacc oleaut32 uuid)
vl_target_warnings(vl_ui)

# Icon 128, drawn by the program's own code on the build machine.
find_program(VL_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(VL_ICON_FILE ${CMAKE_CURRENT_BINARY_DIR}/updater.ico)
set(_vl_icon_sources ${CMAKE_CURRENT_SOURCE_DIR}/win/make_icon.cpp
                     ${CMAKE_CURRENT_SOURCE_DIR}/icon_drawing.cpp)
add_custom_command(OUTPUT ${VL_ICON_FILE}
  COMMAND ${VL_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR} ${_vl_icon_sources}
          -o ${CMAKE_CURRENT_BINARY_DIR}/make_icon
  COMMAND ${CMAKE_CURRENT_BINARY_DIR}/make_icon ${VL_ICON_FILE}
  DEPENDS ${_vl_icon_sources} ${CMAKE_CURRENT_SOURCE_DIR}/icon_drawing.h
  COMMENT "Drawing icon 128"
  VERBATIM)
add_custom_target(vl_ui_icon DEPENDS ${VL_ICON_FILE})

# Both carry the revision, the major number of the project version.
set(VL_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/Updater.exe.manifest)
configure_file(win/Updater.exe.manifest.in ${VL_MANIFEST_FILE} @ONLY)
configure_file(win/updater.rc.in ${CMAKE_CURRENT_BINARY_DIR}/updater.rc @ONLY)
add_library(vl_ui_resources OBJECT ${CMAKE_CURRENT_BINARY_DIR}/updater.rc)
add_dependencies(vl_ui_resources vl_ui_icon)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/updater.rc PROPERTIES
  OBJECT_DEPENDS "${VL_ICON_FILE};${VL_MANIFEST_FILE}")
# Nothing refers to the resources by symbol: their object goes into every
# program that links the window, not into the archive.
target_link_libraries(vl_ui INTERFACE $<TARGET_OBJECTS:vl_ui_resources>)
