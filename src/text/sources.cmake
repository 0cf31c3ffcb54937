# Texts chosen by language, shared by the GUI, the firmware flow and kqctl.
target_sources(kqcore PRIVATE
  text/MessageTable.cpp
  text/MessageTable.h
)
