# The Windows release archive, qlcrypt-<version>-win32.zip in the build
# folder (target qlcrypt_windows_archive; scripts/package.sh copies it to
# dist/): the DLLs, the compiler's run-time DLLs they need, the tool,
# the C headers of the flat functions, the token libraries
# (qlcrypt_token_library) and the cipher module, the export definitions, the C example and the integrators' README.
set(archive_name qlcrypt-${PROJECT_VERSION}-win32)
set(archive_dir ${PROJECT_BINARY_DIR}/${archive_name})
set(archive ${PROJECT_BINARY_DIR}/${archive_name}.zip)
set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(headers
  ${PROJECT_SOURCE_DIR}/qlcrypt/exports/qlcrypt_flat.h
  ${PROJECT_SOURCE_DIR}/qlcrypt/exports/zrbsign.h
  ${PROJECT_SOURCE_DIR}/qlcrypt/exports/confcrypt_flat.h)
set(tool $<TARGET_FILE:qlcrypt_cli>)
get_property(token_files GLOBAL PROPERTY QLCRYPT_WINDOWS_ARCHIVE_FILES)
get_property(token_targets GLOBAL PROPERTY QLCRYPT_WINDOWS_ARCHIVE_TARGETS)
add_custom_command(
  OUTPUT ${archive}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${archive_dir} ${archive}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${archive_dir}/include/qlcrypt/exports
          ${archive_dir}/include/qlcrypt/platform ${archive_dir}/def ${archive_dir}/examples
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:qlcrypt> ${token_files} $<TARGET_FILE:confcrypt>
          ${bin}/libstdc++-6.dll ${bin}/libgcc_s_dw2-1.dll ${bin}/libwinpthread-1.dll ${tool} ${archive_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${headers} ${archive_dir}/include/qlcrypt/exports
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/qlcrypt/platform/compiler.h
          ${archive_dir}/include/qlcrypt/platform
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/qlcrypt/exports/qlcrypt.def
          ${PROJECT_SOURCE_DIR}/qlcrypt/exports/confcrypt.def ${archive_dir}/def
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/examples/flat_client.c ${archive_dir}/examples
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/windows.md ${archive_dir}/README-windows.md
  COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR} ${CMAKE_COMMAND} -E tar cf ${archive}
          --format=zip ${archive_name}
  DEPENDS qlcrypt ${token_targets} confcrypt ${headers} ${PROJECT_SOURCE_DIR}/docs/windows.md
          ${PROJECT_SOURCE_DIR}/examples/flat_client.c
  COMMENT "Making the Windows release archive ${archive_name}.zip")
add_custom_target(qlcrypt_windows_archive ALL DEPENDS ${archive})
add_dependencies(qlcrypt_windows_archive qlcrypt_cli)

if(QLCRYPT_TESTS)
  # Unpacked into a fresh folder, the archive runs its tool and a C client
  # built by the cross compiler against the archive's headers alone.
  add_test(NAME windows_archive_unpacks_and_runs
    COMMAND bash ${PROJECT_SOURCE_DIR}/examples/windows_archive_test.sh ${archive} ${CMAKE_C_COMPILER}
            ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(windows_archive_unpacks_and_runs PROPERTIES LABELS cli TIMEOUT 600)
endif()
