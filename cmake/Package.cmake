# Debian packages made by CPack from the install rules (cpack -G DEB in a
# build folder; scripts/package.sh configures one for the system prefix):
#   libqlcrypt1     the runtime libraries: libqlcrypt, both token libraries,
#                   the configuration cipher module
#   libqlcrypt-dev  headers, the .so links, pkg-config file, CMake package
#   qlcrypt-tools   the command-line tool
# Dependencies on Debian's own packages (libssl3, libstdc++6, ...) come from
# dpkg-shlibdeps; those between the three from the components.
#   libqlcrypt1 suggests p11-kit-modules, the proxy module that the token
#   library over PKCS#11 drives by default.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsArchive.cmake)
  return()
endif()

# Making packages installs what is built and builds nothing: packaging a
# build while its tests run must not relink the libraries under them.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qlcrypt)
set(CPACK_PACKAGE_VENDOR "qlcrypt developers")
set(QLCRYPT_PACKAGE_CONTACT "qlcrypt developers <qlcrypt-dev@example.org>" CACHE STRING
    "Maintainer of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${QLCRYPT_PACKAGE_CONTACT}")
# No common summary: each package's description starts with its own.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool links the runtime package's libraries (a dependency by component)
# and libcrypto: dpkg-shlibdeps finds the first staged, without package
# information (cmake/PackageControl.cmake), and names libssl3 for the second.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The runtime package declares its sonames (shlibs) and its symbols, and
# has the loader's cache updated by a trigger alone: the ldconfig calls
# that CPack writes into maintainer scripts are taken out of the package
# after it is made (cmake/PackageFinish.cmake).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(package_control ${PROJECT_BINARY_DIR}/package/control)
file(WRITE ${package_control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${package_control}/triggers ${package_control}/symbols)
set(CPACK_QLCRYPT_CONTROL_DIR ${package_control})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageControl.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFinish.cmake)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqlcrypt${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS p11-kit-modules)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqlcrypt-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libssl-dev (>= 3.0)")
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME qlcrypt-tools)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)

set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "online-banking client library: token signing and software crypto
The libraries of the online-banking client: libqlcrypt (token signing,
software cryptography over OpenSSL, configuration documents, codecs, code
conversion, logging and the registry store), the software token libtessel,
the token library over PKCS#11 libp11token and the configuration cipher
module libconfcrypt.")
set(CPACK_COMPONENT_DEV_DESCRIPTION "online-banking client library: development files
Headers, the .so links, the pkg-config file and the CMake package of the
qlcrypt libraries, with the example clients and the change log.")
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "command-line tool over the online-banking client library
The qlcrypt command: token, certificate, cipher, digest, codec, registry and
configuration commands over the qlcrypt libraries.")
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)

# Each package's copyright and changelog (Debian's form, made from
# CHANGELOG.md's version headings at configure time).
set(package_doc ${PROJECT_BINARY_DIR}/package/doc)
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md headings REGEX "^## [0-9]+\\.[0-9]+\\.[0-9]+ - ")
set(debian_changelog "")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "^## ([0-9.]+) - ([0-9-]+)$" "\\1;\\2" parts "${heading}")
  list(GET parts 0 v)
  list(GET parts 1 day)
  execute_process(COMMAND date -u -R -d "${day} 12:00" OUTPUT_VARIABLE when OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(APPEND debian_changelog "qlcrypt (${v}) unstable; urgency=medium\n\n"
    "  * Release ${v}; see /usr/share/doc/libqlcrypt-dev/CHANGELOG.md.\n\n"
    " -- ${QLCRYPT_PACKAGE_CONTACT}  ${when}\n\n")
endforeach()
file(WRITE ${package_doc}/changelog "${debian_changelog}")
execute_process(COMMAND gzip -9nf ${package_doc}/changelog)
foreach(component runtime dev tool)
  string(TOUPPER ${component} c)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/copyright ${package_doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${c}_PACKAGE_NAME}
          COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/docs/guide.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libqlcrypt-dev COMPONENT dev EXCLUDE_FROM_ALL)
# The example clients, built against the installed packages as they stand.
install(FILES ${PROJECT_SOURCE_DIR}/examples/flat_client.c ${PROJECT_SOURCE_DIR}/examples/class_client.cpp
        ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libqlcrypt-dev/examples COMPONENT dev EXCLUDE_FROM_ALL)

include(CPack)
