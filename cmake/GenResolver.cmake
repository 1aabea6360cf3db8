cmake_minimum_required(VERSION 3.18)
# Reads a .def file (lines "NAME @N NONAME" under EXPORTS) and writes a C++
# source with ExportByOrdinal(unsigned) answering the address of each listed
# flat function, null for any other ordinal. Named exports (no NONAME) are
# exported by the library itself and not listed in the resolver.
file(STRINGS ${DEF} lines)
set(decls "")
set(cases "")
set(seen "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE ";.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)[ \t]+NONAME$")
    set(name ${CMAKE_MATCH_1})
    set(ord ${CMAKE_MATCH_2})
    if(ord IN_LIST seen)
      message(FATAL_ERROR "${DEF}: ordinal ${ord} listed twice")
    endif()
    list(APPEND seen ${ord})
    string(APPEND decls "extern \"C\" void ${name}();\n")
    string(APPEND cases "    case ${ord}: return reinterpret_cast<void *>(&${name});\n")
  endif()
endforeach()
file(WRITE ${OUT}.tmp
"// Generated from ${DEF}; do not edit.
#include \"platform/export.h\"

${decls}
extern \"C\" QLCRYPT_API void *ExportByOrdinal(unsigned ordinal) {
  switch (ordinal) {
${cases}    default: return nullptr;
  }
}
")
configure_file(${OUT}.tmp ${OUT} COPYONLY)
file(REMOVE ${OUT}.tmp)
