# Texts chosen by language, shared by the GUI, the firmware flow and kqctl.
target_sources(kqcore PRIVATE
  text/Json.cpp
  text/Json.h
  text/MessageTable.cpp
  text/MessageTable.h
  text/PhraseTable.h
  text/Phrases.cpp
  text/Phrases.h
)
