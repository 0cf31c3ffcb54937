target_sources(kqgui PRIVATE
  CInfo.cpp
  CInfo.h
  CKQ300IfaceDlg.cpp
  CKQ300IfaceDlg.h
  MessageList.cpp
  MessageList.h
  QtDialogs.cpp
  QtDialogs.h
  QuietMessages.cpp
  QuietMessages.h
  ShownEventLog.cpp
  ShownEventLog.h
  WindowSession.cpp
  WindowSession.h
  ZIZ300OvariRur.cpp
  ZIZ300OvariRur.h
)

add_executable(kqiface main.cpp)
target_link_libraries(kqiface PRIVATE kqgui)
target_compile_definitions(kqiface PRIVATE KQ_VERSION="${PROJECT_VERSION}")
