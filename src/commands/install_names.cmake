# Puts the commands program into the Z: folder under each of its names:
# a hard link where the file system allows it, else a copy.
file(MAKE_DIRECTORY ${Z_DIR})
foreach(name ${NAMES})
  set(target ${Z_DIR}/${name})
  file(REMOVE ${target})
  file(CREATE_LINK ${PROGRAM} ${target} RESULT linked COPY_ON_ERROR)
  if(NOT linked EQUAL 0)
    message(FATAL_ERROR "cannot install ${target}: ${linked}")
  endif()
endforeach()
