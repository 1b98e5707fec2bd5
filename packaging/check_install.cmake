# Installs the build into a fresh folder and lists what a desktop needs from
# it; any file missing fails. Run as: cmake -DBUILD_DIR=.. -DPREFIX=.. -DAPP_ID=..
# -DPNG_ICONS=ON|OFF -DDOC_SUFFIX=.gz|"" -P check_install.cmake (what the build
# made without rsvg-convert or gzip). Without BUILD_DIR it checks an install
# made before at PREFIX, and leaves it.
if(DEFINED BUILD_DIR)
  file(REMOVE_RECURSE "${PREFIX}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                  RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
  endif()
endif()
set(expected
  bin/tarnwick
  bin/tarnwick-demo
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/${APP_ID}.svg
  share/man/man1/tarnwick.1${DOC_SUFFIX}
  share/man/man1/tarnwick-demo.1${DOC_SUFFIX}
  share/doc/tarnwick/copyright
  share/doc/tarnwick/tarnwick.terminfo
  share/doc/tarnwick/changelog${DOC_SUFFIX})
if(PNG_ICONS)
  list(APPEND expected share/icons/hicolor/48x48/apps/${APP_ID}.png share/icons/hicolor/256x256/apps/${APP_ID}.png)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
  message(STATUS "installed: ${path}")
endforeach()
if(NOT IS_DIRECTORY "${PREFIX}/bin" OR IS_SYMLINK "${PREFIX}/bin/tarnwick")
  message(FATAL_ERROR "bin/tarnwick is not the program")
endif()
if(DEFINED BUILD_DIR)
  file(REMOVE_RECURSE "${PREFIX}")
endif()
