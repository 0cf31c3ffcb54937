# Run at install time (see PackagingWindows.cmake): copies next to the programs every
# DLL they and their plugins import, and those DLLs import in turn, found in the search
# folders (Qt's and the MinGW runtime's); what is not found there is Windows' own.
# The import tables name DLLs in any case; the folders here are case-sensitive.
# Variables: KQ_DEPLOY_ROOT (the installed folder), KQ_DEPLOY_BINARIES (installed files,
# relative to it), KQ_DEPLOY_DIRS (search folders), KQ_OBJDUMP.
set(kq_known)  # lower-case names already looked at
set(kq_pending)
foreach(binary IN LISTS KQ_DEPLOY_BINARIES)
  list(APPEND kq_pending "${KQ_DEPLOY_ROOT}/${binary}")
endforeach()

while(kq_pending)
  list(POP_FRONT kq_pending kq_file)
  execute_process(COMMAND "${KQ_OBJDUMP}" -p "${kq_file}" OUTPUT_VARIABLE kq_headers
                  RESULT_VARIABLE kq_failed)
  if(kq_failed)
    message(FATAL_ERROR "${KQ_OBJDUMP} could not read ${kq_file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" kq_imports "${kq_headers}")
  foreach(kq_import IN LISTS kq_imports)
    string(REPLACE "DLL Name: " "" kq_name "${kq_import}")
    string(STRIP "${kq_name}" kq_name)
    string(TOLOWER "${kq_name}" kq_lower)
    if(kq_lower IN_LIST kq_known)
      continue()
    endif()
    list(APPEND kq_known "${kq_lower}")
    set(kq_found FALSE)
    foreach(kq_dir IN LISTS KQ_DEPLOY_DIRS)
      file(GLOB kq_candidates "${kq_dir}/*.dll" "${kq_dir}/*.DLL")
      foreach(kq_candidate IN LISTS kq_candidates)
        get_filename_component(kq_candidate_name "${kq_candidate}" NAME)
        string(TOLOWER "${kq_candidate_name}" kq_candidate_lower)
        if(kq_candidate_lower STREQUAL kq_lower)
          file(INSTALL "${kq_candidate}" DESTINATION "${KQ_DEPLOY_ROOT}")
          list(APPEND kq_pending "${KQ_DEPLOY_ROOT}/${kq_candidate_name}")
          set(kq_found TRUE)
          break()
        endif()
      endforeach()
      if(kq_found)
        break()
      endif()
    endforeach()
  endforeach()
endwhile()
