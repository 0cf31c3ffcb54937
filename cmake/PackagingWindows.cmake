# The Windows package: one folder that runs on a PC with nothing else installed.
#   kqiface.exe, Qt's DLLs, platforms/qwindows.dll, styles/qwindowsvistastyle.dll and the
#   MinGW runtime DLLs they need; bin/kqctl.exe (one self-contained file, the folder an
#   optional PATH entry names).
# cpack (or the package target) makes kqiface-<version>-win64-setup.exe with NSIS and
# the portable kqiface-<version>-win64.zip of the same folder. Every file is stripped.
find_program(KQ_MAKENSIS makensis)
# The plugins' imported targets, which src/ found for itself.
find_package(Qt6 REQUIRED COMPONENTS Widgets)

install(TARGETS kqiface RUNTIME DESTINATION .)
install(TARGETS kqctl RUNTIME DESTINATION bin)
# Qt loads these at run time from the program's folder, out of the linker's sight.
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles)

# Where the compiler keeps the MinGW runtime DLLs (libstdc++, libgcc, winpthread).
set(kq_runtime_dirs)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE kq_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${kq_dll}")
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found by ${CMAKE_CXX_COMPILER}")
  endif()
  get_filename_component(kq_dir ${kq_dll} DIRECTORY)
  list(APPEND kq_runtime_dirs ${kq_dir})
endforeach()
list(REMOVE_DUPLICATES kq_runtime_dirs)

# The DLLs the programs and plugins import: Qt's and the MinGW runtime's.
install(CODE "
  cmake_policy(VERSION ${CMAKE_MINIMUM_REQUIRED_VERSION})
  set(KQ_DEPLOY_ROOT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(KQ_DEPLOY_BINARIES kqiface.exe bin/kqctl.exe
      platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>
      styles/$<TARGET_FILE_NAME:Qt6::QWindowsVistaStylePlugin>)
  set(KQ_DEPLOY_DIRS \"${KQ_WINDOWS_QT}/bin;${kq_runtime_dirs}\")
  set(KQ_OBJDUMP \"${CMAKE_OBJDUMP}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/DeployWindowsDlls.cmake\")")

# Stripped as shipped: the debugging information stays with the build's own copies.
install(CODE "
  file(GLOB_RECURSE kq_binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.exe\"
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/*.dll\")
  foreach(kq_binary IN LISTS kq_binaries)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded \"\${kq_binary}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")

set(CPACK_GENERATOR ZIP)
if(KQ_MAKENSIS)
  list(PREPEND CPACK_GENERATOR NSIS)
endif()
set(CPACK_PACKAGE_NAME kqiface)
set(CPACK_PACKAGE_VENDOR "kqiface developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configuration tool for DVB-T encoder-modulator units on a serial line")
set(CPACK_PACKAGE_FILE_NAME kqiface-${PROJECT_VERSION}-win64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/packaging/copyright)
# The setup program's own name, and the portable folder's empty working folders.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackWindows.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CPackPortableFolder.cmake)

# The installer: Program Files\KQIFACE; the working folders (config, firmware, logos and
# pref.txt) in the Documents folder of all users (of the user, when not installed as an
# administrator), where the Start-menu entry starts the program.
set(CPACK_PACKAGE_INSTALL_DIRECTORY KQIFACE)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY KQIFACE)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME KQIFACE)  # also the Start-menu folder
set(CPACK_NSIS_DISPLAY_NAME "KQIFACE ${PROJECT_VERSION}")
set(CPACK_NSIS_MUI_ICON ${KQ_ICON_FILE})
set(CPACK_NSIS_MUI_UNIICON ${KQ_ICON_FILE})
set(CPACK_NSIS_INSTALLED_ICON_NAME kqiface.exe)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit setup program for the 64-bit program (and for wine64, which runs no 32-bit one).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# An optional PATH entry for bin\, where kqctl.exe is alone.
set(CPACK_NSIS_MODIFY_PATH ON)
set(kq_work "$DOCUMENTS\\KQIFACE")
set(CPACK_VERBATIM_VARIABLES ON)  # the NSIS lines below reach the script as written
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "
  CreateDirectory \"${kq_work}\\config\"
  CreateDirectory \"${kq_work}\\firmware\"
  CreateDirectory \"${kq_work}\\logos\"
  IfFileExists \"${kq_work}\\pref.txt\" kq_pref_there
    FileOpen $0 \"${kq_work}\\pref.txt\" w
    FileWrite $0 \"EN$\\r$\\n\"
    FileClose $0
  kq_pref_there:")
set(CPACK_NSIS_CREATE_ICONS_EXTRA "
  SetOutPath \"${kq_work}\"
  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\KQIFACE.lnk\" \"$INSTDIR\\kqiface.exe\" \"\" \"$INSTDIR\\kqiface.exe\" 0
  SetOutPath \"$INSTDIR\"")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "
  Delete \"$SMPROGRAMS\\$MUI_TEMP\\KQIFACE.lnk\"")
# What the user put in the working folders stays, and so does a pref.txt the user changed.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  ClearErrors
  FileOpen $0 \"${kq_work}\\pref.txt\" r
  IfErrors kq_pref_kept
  FileRead $0 $1
  FileClose $0
  StrCmp $1 \"EN$\\r$\\n\" 0 kq_pref_kept
    Delete \"${kq_work}\\pref.txt\"
  kq_pref_kept:
  RMDir \"${kq_work}\\config\"
  RMDir \"${kq_work}\\firmware\"
  RMDir \"${kq_work}\\logos\"
  RMDir \"${kq_work}\"")
include(CPack)
