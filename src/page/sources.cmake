target_sources(kqgui PRIVATE
  ${PROJECT_SOURCE_DIR}/src/page/CInPlaceEdit.cpp
  ${PROJECT_SOURCE_DIR}/src/page/CInPlaceEdit.h
  ${PROJECT_SOURCE_DIR}/src/page/CIqList.cpp
  ${PROJECT_SOURCE_DIR}/src/page/CIqList.h
  ${PROJECT_SOURCE_DIR}/src/page/CSetting.cpp
  ${PROJECT_SOURCE_DIR}/src/page/CSetting.h
  ${PROJECT_SOURCE_DIR}/src/page/SettingFiles.cpp
  ${PROJECT_SOURCE_DIR}/src/page/SettingFlows.cpp
  ${PROJECT_SOURCE_DIR}/src/page/FirmwareReloadButton.cpp
  ${PROJECT_SOURCE_DIR}/src/page/FirmwareReloadButton.h
  ${PROJECT_SOURCE_DIR}/src/page/SettingIq.cpp
)
