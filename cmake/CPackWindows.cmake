# Read by cpack for each package of the Windows build (see PackagingWindows.cmake).
if(CPACK_GENERATOR STREQUAL "NSIS")
  string(APPEND CPACK_PACKAGE_FILE_NAME "-setup")
endif()
