target_sources(kqcore PRIVATE
  config/CharacterMap.cpp
  config/CharacterMap.h
  config/ConfigCodec.cpp
  config/ConfigCodec.h
  config/ConfigFields.cpp
  config/ConfigFields.h
  config/ConfigRecord.h
  config/LocalFiles.cpp
  config/LocalFiles.h
  config/UnitConfig.cpp
  config/UnitConfig.h
  config/Utf8.cpp
  config/Utf8.h
)
