target_sources(kqcore PRIVATE
  session/Session.cpp
  session/Session.h
  session/SessionMessages.h
  session/SessionThread.cpp
  session/SessionThread.h
)
