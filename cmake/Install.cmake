# The menu entries of the desktop programs (files given open as if dropped) and their icon. The
# programs, the user manual and the manual page of exifant-cli are installed where they are built.
include(GNUInstallDirs)

foreach(program Exifant Exifette)
  if(TARGET ${program})
    string(TOLOWER ${program} entry)
    install(FILES ${CMAKE_SOURCE_DIR}/app/desktop/${entry}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(TESSEL_INSTALLS_DESKTOP ON)
  endif()
endforeach()
if(TESSEL_INSTALLS_DESKTOP)
  install(FILES ${CMAKE_SOURCE_DIR}/app/desktop/exifant.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
