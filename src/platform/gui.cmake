# The window system behind the GUI: one file per OS, added to the GUI library.
if(WIN32)
  target_sources(kqgui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WindowPresence.h
                               ${CMAKE_CURRENT_LIST_DIR}/win32/WindowPresenceWin32.cpp)
else()
  find_library(KQ_XCB_LIBRARY xcb REQUIRED)
  target_sources(kqgui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WindowPresence.h
                               ${CMAKE_CURRENT_LIST_DIR}/posix/WindowPresenceXcb.cpp)
  target_link_libraries(kqgui PRIVATE ${KQ_XCB_LIBRARY})
endif()
