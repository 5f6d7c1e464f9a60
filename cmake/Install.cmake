# What `cmake --install` puts under the prefix: the programs, the manual page of exifant-cli, and
# for the desktop programs their menu entries (files given open as if dropped) and the icon.
include(GNUInstallDirs)

install(TARGETS exifant-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/tools/exifant-cli/exifant-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

foreach(program Exifant Exifette)
  if(TARGET ${program})
    string(TOLOWER ${program} entry)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_SOURCE_DIR}/app/desktop/${entry}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    set(TESSEL_INSTALLS_DESKTOP ON)
  endif()
endforeach()
if(TESSEL_INSTALLS_DESKTOP)
  install(FILES ${CMAKE_SOURCE_DIR}/app/desktop/exifant.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The manual goes where the programs look for it: beside them.
if(EXISTS ${CMAKE_SOURCE_DIR}/doc/Exifant.pdf)
  install(FILES ${CMAKE_SOURCE_DIR}/doc/Exifant.pdf DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
