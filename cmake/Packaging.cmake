# The Debian package: cpack -G DEB in the build folder (or cmake --build build --target package).
# Installs kqiface, kqctl and kqsim with their manual pages, a desktop menu entry and its
# icon, the copyright file and the changelog; the package's dependencies are computed
# from the binaries by dpkg-shlibdeps. lintian accepts it without errors or warnings.
include(GNUInstallDirs)

set(KQ_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/kqiface)

foreach(program kqiface kqctl kqsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The compiler's identification notes (.comment) say nothing to a user; strip does not
# remove them, so the installed copies lose them here.
if(CMAKE_OBJCOPY)
  foreach(program kqiface kqctl kqsim)
    if(TARGET ${program})
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section .comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endforeach()
endif()

# Manual pages and the changelog, compressed as Debian wants them: gzip -9n, so that no
# time stamp or file name makes two builds differ.
find_program(KQ_GZIP gzip REQUIRED)
set(KQ_COMPRESSED)
function(kq_gzip source target)
  add_custom_command(OUTPUT ${target}
                     COMMAND ${KQ_GZIP} -9nc ${source} > ${target}
                     DEPENDS ${source} VERBATIM)
  set(KQ_COMPRESSED ${KQ_COMPRESSED} ${target} PARENT_SCOPE)
endfunction()

set(KQ_PACKAGE_OUT ${CMAKE_BINARY_DIR}/package)
foreach(program kqiface kqctl kqsim)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1.in ${KQ_PACKAGE_OUT}/${program}.1 @ONLY)
  kq_gzip(${KQ_PACKAGE_OUT}/${program}.1 ${KQ_PACKAGE_OUT}/${program}.1.gz)
  install(FILES ${KQ_PACKAGE_OUT}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
kq_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${KQ_PACKAGE_OUT}/changelog.gz)
add_custom_target(package_files ALL DEPENDS ${KQ_COMPRESSED})

install(FILES ${KQ_PACKAGE_OUT}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${KQ_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/kqiface.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/res/kqiface.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kqiface)
set(CPACK_PACKAGE_VENDOR "kqiface developers")
set(CPACK_PACKAGE_CONTACT "kqiface developers <noreply@kqiface.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configuration tool for DVB-T encoder-modulator units on a serial line")
# Lines of at most 80 characters, as lintian wants the long description.
set(CPACK_PACKAGE_DESCRIPTION
    "kqiface finds the unit on the serial ports, shows its configuration and
writes every edit back to it. kqctl is its command-line companion for
scripts and production lines, and kqsim a simulated unit for training and
tests without hardware.")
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
