# Build helpers shared by every folder.

# Project code builds warning-free.
function(qlcrypt_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  if(QLCRYPT_SANITIZE)
    # GCC 12 reports false maybe-uninitialized warnings in instrumented code
    # (std::regex, std::function); the plain build keeps the warning.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# A shared library resolves every symbol at link time. Not in the fuzzing
# build: clang leaves a shared library's sanitizer and coverage symbols to
# the executable's runtime.
function(qlcrypt_no_undefined target)
  if(NOT QLCRYPT_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Generates the ELF ordinal resolver ExportByOrdinal for <target> from a
# Windows .def file (NAME @N NONAME lines) and compiles it into the target.
# The functions are declared by the flat header beside the .def file
# (exports/<name>.def -> exports/<name>_flat.h), whose ordinal macros carry
# the upper-case name as prefix (QLCRYPT_ORDINAL_<function>).
function(qlcrypt_ordinal_resolver target def_file)
  get_filename_component(dir ${def_file} DIRECTORY)
  get_filename_component(base ${def_file} NAME_WE)
  file(RELATIVE_PATH header ${PROJECT_SOURCE_DIR} ${dir}/${base}_flat.h)
  string(TOUPPER ${base} prefix)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_ordinals.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDEF=${def_file} -DOUT=${out} -DHEADER=${header} -DPREFIX=${prefix}
            -P ${PROJECT_SOURCE_DIR}/cmake/GenResolver.cmake
    DEPENDS ${def_file} ${PROJECT_SOURCE_DIR}/cmake/GenResolver.cmake
    COMMENT "Generating ordinal resolver for ${target}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# A GoogleTest executable registered with CTest under <label>. FIXTURES names
# the targets that make the files its tests read (qlcrypt_testdata: the
# certificate fixtures of testdata/); they are built before it.
# qlcrypt_test(<name> <label> SOURCES ... [LIBS ...] [FIXTURES ...])
function(qlcrypt_test name label)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_FIXTURES)
    add_dependencies(${name} ${T_FIXTURES})
  endif()
  target_link_libraries(${name} PRIVATE qlcrypt qltestsupport GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads ${CMAKE_DL_LIBS} ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    QLCRYPT_LIBRARY_FILE="$<TARGET_FILE:qlcrypt>"
    QLCRYPT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QLCRYPT_BINARY_DIR="${PROJECT_BINARY_DIR}")
  qlcrypt_warnings(${name})
  if(WIN32)
    # The main thread's stack as large as on Linux (8 MiB): some tests keep
    # several big objects (TLzw) on it.
    target_link_options(${name} PRIVATE -Wl,--stack,8388608)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
endfunction()

# Keeps of the files those built for this operating system: <name>_win32.cpp
# only for Windows, <name>_posix.cpp everywhere else (tests named
# *_win32_test.cpp, *_posix_test.cpp likewise); every other file is portable.
function(qlcrypt_system_sources out)
  set(kept)
  foreach(f IN LISTS ARGN)
    get_filename_component(stem ${f} NAME_WE)
    if(stem MATCHES "_win32(_test)?$")
      if(WIN32)
        list(APPEND kept ${f})
      endif()
    elseif(stem MATCHES "_posix(_test)?$")
      if(NOT WIN32)
        list(APPEND kept ${f})
      endif()
    else()
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()


# Adds the sources of the current folder to the library and its tests to
# one test executable per folder:
#   *_test.cpp            -> tests of the folder (label <label>)
#   *_bench.cpp, *_main.cpp -> neither (the folder builds them itself)
#   any other *.cpp       -> the qlcrypt library
# Extra LIBS are linked into the folder's test executable; FIXTURES as for
# qlcrypt_test.
function(qlcrypt_folder label)
  cmake_parse_arguments(F "" "" "LIBS;FIXTURES" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  qlcrypt_system_sources(all ${all})
  set(lib)
  set(tests)
  foreach(f IN LISTS all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    elseif(NOT f MATCHES "_(bench|main)\\.cpp$")
      list(APPEND lib ${f})
    endif()
  endforeach()
  if(lib)
    target_sources(qlcrypt PRIVATE ${lib})
  endif()
  if(tests AND QLCRYPT_TESTS)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/qlcrypt ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" name "${rel}")
    qlcrypt_test(${name}_tests ${label} SOURCES ${tests} LIBS ${F_LIBS} FIXTURES ${F_FIXTURES})
  endif()
endfunction()

# Copies the compiler's run-time DLLs (C++ library, unwinder, threads) into dir.
function(qlcrypt_copy_runtime_dlls dir)
  file(MAKE_DIRECTORY ${dir})
  foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
      # The threads library sits with the target's system libraries.
      find_file(found_${dll} ${dll} PATHS /usr/${QLCRYPT_MINGW_PREFIX}/lib NO_CMAKE_FIND_ROOT_PATH)
      set(found ${found_${dll}})
    endif()
    if(NOT EXISTS "${found}")
      message(FATAL_ERROR "${dll} of the compiler not found")
    endif()
    file(COPY ${found} DESTINATION ${dir})
  endforeach()
endfunction()

# A token library: a shared library of the ZRBSign_* functions (the entry
# points of token/common over the library's own backend) that libqlcrypt
# loads at run time (TOKEN_LIBRARY), found beside it once installed and in
# its build folder before.
#   qlcrypt_token_library(<name> SOURCES ... [TESTING_SOURCES ...] [LIBS ...]
#                         [DEFINES ...] [INCLUDES ...] [WINDOWS_NAME <file stem>])
# DEFINES are compile definitions of its own build (the export macro of its
# provisioning API), INCLUDES include folders of its own; LIBS are linked
# privately. On Windows the DLL (<WINDOWS_NAME>.dll, else lib<name>.dll)
# exports its __stdcall functions under their plain names, which is how
# libqlcrypt looks them up, with an import library that resolves the
# decorated references of callers that link it. Installed with the other
# libraries and shipped in the Windows archive.
#
# With the tests, <name>_testing is the same library with TESTING_SOURCES
# added: the seams through which the tests look inside it (sessions left
# open, write faults), which the shipped library does not export. The token
# tests load and link that one (<name>-testing).
function(qlcrypt_token_library name)
  cmake_parse_arguments(T "" "WINDOWS_NAME" "SOURCES;TESTING_SOURCES;LIBS;DEFINES;INCLUDES" ${ARGN})
  # Compiled once for both libraries.
  add_library(${name}_objects OBJECT ${T_SOURCES})
  target_compile_definitions(${name}_objects PRIVATE ZRBSIGN_BUILD ${T_DEFINES})
  target_include_directories(${name}_objects PRIVATE ${PROJECT_SOURCE_DIR} ${T_INCLUDES})
  target_link_libraries(${name}_objects PRIVATE ${T_LIBS} token_common)
  qlcrypt_warnings(${name}_objects)
  set(stem lib${name})
  if(WIN32 AND T_WINDOWS_NAME)
    set(stem ${T_WINDOWS_NAME})
  endif()
  qlcrypt_token_module(${name} ${stem} ${name}_objects "${T_LIBS}")
  # libqlcrypt finds it in its build folder and needs it built.
  add_dependencies(qlcrypt ${name})
  set_property(TARGET qlcrypt APPEND PROPERTY BUILD_RPATH "$<TARGET_FILE_DIR:${name}>")
  set_property(GLOBAL APPEND PROPERTY QLCRYPT_TOKEN_LIBRARIES ${name})
  if(WIN32)
    set_property(GLOBAL APPEND PROPERTY QLCRYPT_WINDOWS_ARCHIVE_FILES $<TARGET_FILE:${name}>)
    set_property(GLOBAL APPEND PROPERTY QLCRYPT_WINDOWS_ARCHIVE_TARGETS ${name})
  endif()
  install(TARGETS ${name} EXPORT qlcryptTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(QLCRYPT_TESTS)
    add_library(${name}_seams OBJECT ${T_TESTING_SOURCES})
    target_compile_definitions(${name}_seams PRIVATE ZRBSIGN_BUILD ${T_DEFINES})
    target_include_directories(${name}_seams PRIVATE ${PROJECT_SOURCE_DIR} ${T_INCLUDES})
    target_link_libraries(${name}_seams PRIVATE ${T_LIBS} token_common)
    qlcrypt_warnings(${name}_seams)
    qlcrypt_token_module(${name}_testing ${stem}-testing "${name}_objects;${name}_seams" "${T_LIBS}")
    add_dependencies(qlcrypt ${name}_testing)
  endif()
endfunction()

# One shared library of a token library: objects, the entry points of
# token/common and what they link, under the file stem on Windows.
function(qlcrypt_token_module target stem objects libs)
  set(sources $<TARGET_OBJECTS:token_entry>)
  foreach(o IN LISTS objects)
    list(APPEND sources $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${target} SHARED ${sources})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${stem})
  target_link_libraries(${target} PRIVATE ${libs} token_common qlplatform_core OpenSSL::Crypto Threads::Threads)
  qlcrypt_no_undefined(${target})
  if(WIN32)
    set(exports_def ${CMAKE_CURRENT_BINARY_DIR}/${stem}_exports.def)
    target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--output-def,${exports_def})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DDEF=${exports_def} -DDLL=$<TARGET_FILE_NAME:${target}>
              -DLIB=$<TARGET_LINKER_FILE:${target}> -DDLLTOOL=${CMAKE_DLLTOOL}
              -P ${PROJECT_SOURCE_DIR}/cmake/StdcallImportLib.cmake)
    target_link_libraries(${target} PRIVATE oleaut32 advapi32)
  endif()
endfunction()
