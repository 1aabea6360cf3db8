# Run by CPack once the components are staged, before the Debian packages
# are made (CPACK_PRE_BUILD_SCRIPTS of cmake/Package.cmake):
#  - the runtime package's symbols file, made by dpkg-gensymbols from its
#    staged libraries, for the packages that build against them;
#  - the staged libraries' folder for dpkg-shlibdeps, which finds there the
#    runtime package's libraries that the tool links.
set(runtime ${CPACK_TEMPORARY_DIRECTORY}/runtime)
file(GLOB_RECURSE libqlcrypt LIST_DIRECTORIES false ${runtime}/*/libqlcrypt.so.${CPACK_PACKAGE_VERSION})
if(NOT libqlcrypt)
  message(FATAL_ERROR "libqlcrypt is not among the staged files of the runtime package (${runtime})")
endif()
get_filename_component(libdir "${libqlcrypt}" DIRECTORY)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${libdir})

set(symbols ${CPACK_QLCRYPT_CONTROL_DIR}/symbols)
execute_process(
  COMMAND dpkg-gensymbols -q -p${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} -P${runtime} -v${CPACK_PACKAGE_VERSION}
          -O${symbols}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-gensymbols failed: ${errors}")
endif()
# Each library's entry names the package that builds against it.
file(READ ${symbols} text)
string(REGEX REPLACE "(\n|^)(lib[^\n]+ #MINVER#)" "\\1\\2\n* Build-Depends-Package: ${CPACK_DEBIAN_DEV_PACKAGE_NAME}" text "${text}")
file(WRITE ${symbols} "${text}")
