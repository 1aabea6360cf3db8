cmake_minimum_required(VERSION 3.18)
# Reads a .def file (lines "NAME @N NONAME" under EXPORTS) and writes a C++
# source with ExportByOrdinal(unsigned) answering the address of each listed
# flat function, null for any other ordinal. The functions are declared by
# HEADER (the module's flat header, included as written); the source checks
# that the header gives each listed name its ordinal and that NAME_fn is the
# type of the function, so a list, a header and the definitions that differ
# do not build. Named exports (no NONAME) are not listed in the resolver.
file(STRINGS ${DEF} lines)
set(checks "")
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
    string(APPEND checks
      "static_assert(${PREFIX}_ORDINAL_${name} == ${ord}, \"${name}: the header gives another ordinal\");\n"
      "static_assert(std::is_same<decltype(&${name}), ${name}_fn>::value, \"${name}: ${name}_fn is not its type\");\n")
    string(APPEND cases "    case ${ord}: return reinterpret_cast<void *>(&${name});\n")
  endif()
endforeach()
file(WRITE ${OUT}.tmp
"// Generated from ${DEF}; do not edit.
#include <type_traits>

#include \"${HEADER}\"
#include \"qlcrypt/platform/module.h\"

${checks}
extern \"C\" QLCRYPT_API void *ExportByOrdinal(unsigned ordinal) {
  switch (ordinal) {
${cases}    default: return nullptr;
  }
}

static_assert(std::is_same<decltype(&ExportByOrdinal), platform::OrdinalResolver>::value,
              \"ExportByOrdinal is what procByOrdinal calls\");
")
configure_file(${OUT}.tmp ${OUT} COPYONLY)
file(REMOVE ${OUT}.tmp)
