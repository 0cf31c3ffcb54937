# nlohmann-json (JSON in and out) and toml++ (recipes) are used header-only, from
# Debian's nlohmann-json3-dev and libtomlplusplus-dev. A cross build must not see the
# host's /usr/include (its C library headers are not Windows'), so the two folders are
# copied into the build tree and only that copy goes on the include path.
set(KQ_HOST_INCLUDE /usr/include CACHE PATH "Where the header-only libraries are installed")
set(KQ_HEADER_COPY ${CMAKE_BINARY_DIR}/header-libraries)
foreach(folder nlohmann toml++)
  if(NOT EXISTS ${KQ_HOST_INCLUDE}/${folder})
    message(FATAL_ERROR "${KQ_HOST_INCLUDE}/${folder} is missing: install nlohmann-json3-dev and "
                        "libtomlplusplus-dev (scripts/setup.sh does)")
  endif()
  file(COPY ${KQ_HOST_INCLUDE}/${folder} DESTINATION ${KQ_HEADER_COPY})
endforeach()
add_library(kqheaderlibs INTERFACE)
# SYSTEM: their own code is not held to our warning flags.
target_include_directories(kqheaderlibs SYSTEM INTERFACE ${KQ_HEADER_COPY})
# toml++ without its compiled library, and reporting parse errors as values.
target_compile_definitions(kqheaderlibs INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)
