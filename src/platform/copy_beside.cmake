# Copies icons/ and tools/ (when present) into the build folder beside the executable.
foreach(folder icons tools)
  if(EXISTS ${SOURCE}/${folder})
    file(COPY ${SOURCE}/${folder} DESTINATION ${DEST} USE_SOURCE_PERMISSIONS)
  endif()
endforeach()
