# Strips the DLLs and programs of a release folder (FOLDER) with STRIP; when
# DEBUG_FOLDER is given, OBJCOPY first keeps each one's debug sections there
# as <file>.debug.
#   cmake -DFOLDER=<folder> -DSTRIP=<strip> [-DOBJCOPY=<objcopy> -DDEBUG_FOLDER=<folder>] -P StripArchive.cmake
file(GLOB files LIST_DIRECTORIES false ${FOLDER}/*.dll ${FOLDER}/*.exe)
if(NOT files)
  message(FATAL_ERROR "no DLL or program to strip in ${FOLDER}")
endif()
if(DEBUG_FOLDER)
  file(REMOVE_RECURSE ${DEBUG_FOLDER})
  file(MAKE_DIRECTORY ${DEBUG_FOLDER})
endif()
foreach(f IN LISTS files)
  get_filename_component(name ${f} NAME)
  if(DEBUG_FOLDER)
    execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${f} ${DEBUG_FOLDER}/${name}.debug COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND ${STRIP} --strip-unneeded ${f} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
