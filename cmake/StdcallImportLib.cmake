cmake_minimum_required(VERSION 3.18)
# Makes the import library of a DLL whose __stdcall functions are exported
# under their plain names (linked with --kill-at): the library resolves the
# callers' decorated references (Name@N) to the plain export names.
#   -DDEF=<the linker's --output-def> -DDLL=<file name> -DLIB=<import library> -DDLLTOOL=<dlltool>
#   [-DTMP=<folder>]
# dlltool's temporary folders go to TMP (a folder of the build, removed
# afterwards), not to /tmp, where it leaves them behind.
file(STRINGS ${DEF} lines)
set(out "LIBRARY ${DLL}\nEXPORTS\n")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*=[ \t]*([A-Za-z_][A-Za-z0-9_]*@[0-9]+)")
    string(APPEND out "    ${CMAKE_MATCH_2}\n")
  elseif(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@[0-9]+")
    string(APPEND out "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
file(WRITE ${LIB}.def "${out}")
set(env)
if(TMP)
  file(MAKE_DIRECTORY ${TMP})
  set(env ${CMAKE_COMMAND} -E env TMPDIR=${TMP})
endif()
execute_process(COMMAND ${env} ${DLLTOOL} --kill-at --input-def ${LIB}.def --dllname ${DLL} --output-lib ${LIB}
                RESULT_VARIABLE rc)
if(TMP)
  file(REMOVE_RECURSE ${TMP})
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dlltool failed for ${DLL}")
endif()
