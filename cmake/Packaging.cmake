# The Debian package: cpack -G DEB in the build folder (or cmake --build build --target package).
# Installs kqiface, kqctl and kqsim, a desktop menu entry and its icon; the package's
# dependencies are computed from the binaries by dpkg-shlibdeps.
include(GNUInstallDirs)

foreach(program kqiface kqctl kqsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/kqiface.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/kqiface.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kqiface)
set(CPACK_PACKAGE_VENDOR "kqiface developers")
set(CPACK_PACKAGE_CONTACT "kqiface developers <kqiface@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configuration tool for DVB-T encoder-modulator units on a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "kqiface finds the unit on the serial ports, shows its configuration and writes every
edit back to it. kqctl is its command-line companion for scripts and production lines,
and kqsim a simulated unit for training and tests without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET kqiface)
  # Qt loads its display plugins at run time, out of the linker's sight.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
include(CPack)
