# Installation: the libraries with versioned sonames, the public headers
# under include/qlcrypt/<folder>/ (included as "qlcrypt/<folder>/<name>.h"
# with -I<prefix>/include), the tool, a pkg-config file and a CMake
# package (find_package(qlcrypt) gives qlcrypt::qlcrypt, qlcrypt::tessel,
# qlcrypt::p11token and qlcrypt::confcrypt).
# Installed binaries find the libraries of their own installation through a
# relative run path, so a staged install works without LD_LIBRARY_PATH.
include(CMakePackageConfigHelpers)

# The token libraries install themselves (qlcrypt_token_library).
set(qlcrypt_installed qlcrypt)
if(TARGET confcrypt)
  # The configuration cipher module, which clients load by path.
  set_target_properties(confcrypt PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  list(APPEND qlcrypt_installed confcrypt)
endif()
set_target_properties(${qlcrypt_installed} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${qlcrypt_installed} EXPORT qlcryptTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# Public headers: the version header and those of each layer's own folder;
# internal/ and testing/ folders are not installed.
install(FILES ${PROJECT_SOURCE_DIR}/qlcrypt/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qlcrypt COMPONENT dev)
foreach(layer IN LISTS QLCRYPT_LAYERS)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/qlcrypt/${layer}/*.h)
  list(FILTER headers EXCLUDE REGEX "_test[^/]*\\.h$")
  if(headers)
    install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qlcrypt/${layer} COMPONENT dev)
  endif()
endforeach()

set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/qlcrypt)
install(EXPORT qlcryptTargets NAMESPACE qlcrypt:: DESTINATION ${cmake_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qlcryptConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qlcryptConfig.cmake INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qlcryptConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qlcryptConfig.cmake ${PROJECT_BINARY_DIR}/qlcryptConfigVersion.cmake
  DESTINATION ${cmake_dir} COMPONENT dev)

# The pkg-config file finds the prefix from its own folder, however deep the
# library folder is (lib/ or lib/<multiarch>/).
file(RELATIVE_PATH pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/qlcrypt.pc.in ${PROJECT_BINARY_DIR}/qlcrypt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/qlcrypt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

include(cmake/Package.cmake)
