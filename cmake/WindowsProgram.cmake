# kqiface.exe as Windows wants a window program: no console of its own, and a resource
# with the program's icon (drawn from res/kqiface.svg at build time) and its version.
find_program(KQ_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(KQ_ICOTOOL icotool REQUIRED)

set(kq_res ${CMAKE_BINARY_DIR}/res)
set(KQ_ICON_FILE ${kq_res}/kqiface.ico)
set(kq_icon_pngs)
set(kq_icon_commands)
foreach(size 16 24 32 48 64 256)
  list(APPEND kq_icon_pngs ${kq_res}/kqiface-${size}.png)
  list(APPEND kq_icon_commands COMMAND ${KQ_RSVG_CONVERT} -w ${size} -h ${size}
       -o ${kq_res}/kqiface-${size}.png ${PROJECT_SOURCE_DIR}/res/kqiface.svg)
endforeach()
# The 256-pixel picture stays PNG-compressed inside the icon, as Windows expects it.
list(REMOVE_ITEM kq_icon_pngs ${kq_res}/kqiface-256.png)
add_custom_command(OUTPUT ${KQ_ICON_FILE}
                   ${kq_icon_commands}
                   COMMAND ${KQ_ICOTOOL} -c -o ${KQ_ICON_FILE} ${kq_icon_pngs}
                           -r ${kq_res}/kqiface-256.png
                   DEPENDS ${PROJECT_SOURCE_DIR}/res/kqiface.svg VERBATIM)

# Compiled by windres on its own: the compile options of the C++ sources are not its own.
configure_file(${PROJECT_SOURCE_DIR}/res/kqiface.rc.in ${kq_res}/kqiface.rc @ONLY)
add_custom_command(OUTPUT ${kq_res}/kqiface-rc.obj
                   COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${kq_res}/kqiface.rc
                           -o ${kq_res}/kqiface-rc.obj
                   DEPENDS ${kq_res}/kqiface.rc ${KQ_ICON_FILE} VERBATIM)
target_sources(kqiface PRIVATE ${kq_res}/kqiface-rc.obj)
set_target_properties(kqiface PROPERTIES WIN32_EXECUTABLE ON)
