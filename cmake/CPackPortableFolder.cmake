# Run by cpack once the Windows folder is staged: the portable zip's working folders sit
# beside kqiface.exe, where a double click starts it. The installer makes its own.
if(CPACK_GENERATOR STREQUAL "ZIP")
  foreach(folder config firmware logos)
    file(MAKE_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/${folder}")
  endforeach()
  file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/pref.txt" "EN\r\n")
endif()
