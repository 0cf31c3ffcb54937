# The Qt the Windows window is built with: scripts/qt-windows.sh cross-builds it from
# Debian's own source into the project's cache, in a folder named by the version of the
# host's Qt tools (moc, rcc and uic are the host's). When that folder is there, the window
# is built as on Linux; without it, the core, kqctl.exe and their tests are.
set(KQ_HOST_QT_CMAKE /usr/lib/x86_64-linux-gnu/cmake)
set(kq_host_qt_version "")
if(EXISTS ${KQ_HOST_QT_CMAKE}/Qt6/Qt6ConfigVersionImpl.cmake)
  file(STRINGS ${KQ_HOST_QT_CMAKE}/Qt6/Qt6ConfigVersionImpl.cmake kq_line
       REGEX "^set\\(PACKAGE_VERSION \"[0-9.]+\"\\)")
  string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" kq_host_qt_version "${kq_line}")
endif()

# The cache folder, as scripts/debian-source.sh chooses it.
if(DEFINED ENV{KQ_CACHE} AND NOT "$ENV{KQ_CACHE}" STREQUAL "")
  set(kq_cache "$ENV{KQ_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(kq_cache "$ENV{XDG_CACHE_HOME}/kqiface")
else()
  set(kq_cache "$ENV{HOME}/.cache/kqiface")
endif()
set(KQ_WINDOWS_QT "${kq_cache}/qt-${kq_host_qt_version}-mingw-w64"
    CACHE PATH "The Qt for Windows that scripts/qt-windows.sh builds")

if(NOT KQ_BUILD_GUI)
  return()
endif()
if(kq_host_qt_version STREQUAL "" OR NOT EXISTS ${KQ_WINDOWS_QT}/lib/cmake/Qt6/Qt6Config.cmake)
  message(STATUS "No Qt for Windows in ${KQ_WINDOWS_QT}: kqiface.exe is not built "
                 "(scripts/qt-windows.sh builds that Qt)")
  set(KQ_BUILD_GUI OFF)
  return()
endif()

# What Qt's own toolchain file would set: the target Qt searched first, the host's tools.
set(QT_HOST_PATH /usr)
set(Qt6HostInfo_DIR ${KQ_HOST_QT_CMAKE}/Qt6HostInfo)
list(PREPEND CMAKE_PREFIX_PATH ${KQ_WINDOWS_QT}/lib/cmake)
list(PREPEND CMAKE_FIND_ROOT_PATH ${KQ_WINDOWS_QT})
list(PREPEND CMAKE_MODULE_PATH ${KQ_WINDOWS_QT}/lib/cmake/Qt6/platforms)
message(STATUS "Qt for Windows: ${KQ_WINDOWS_QT}")
