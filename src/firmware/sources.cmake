# The firmware flow: MD5, the firmware package, the upgrade check and its transfers.
target_sources(kqcore PRIVATE
  firmware/FirmwarePackage.cpp
  firmware/FirmwarePackage.h
  firmware/Md5.cpp
  firmware/Md5.h
  firmware/UpgradeCheck.cpp
  firmware/UpgradeCheck.h
  firmware/UpgradePlan.cpp
  firmware/UpgradePlan.h
  firmware/UpgradeReport.h
  firmware/UpgradeRequest.h
)
# The digest runs over whole multi-megabyte images: give it the optimiser's best.
set_source_files_properties(firmware/Md5.cpp PROPERTIES
  COMPILE_OPTIONS "$<$<AND:$<CXX_COMPILER_ID:GNU,Clang>,$<NOT:$<CONFIG:Debug>>>:-O3>")
