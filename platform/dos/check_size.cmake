# Fails the build, and removes the program so that the next build tries again, when a
# .COM file has grown past its limit.
file(SIZE "${FILE}" size)
get_filename_component(name "${FILE}" NAME)
if(size GREATER MAX_SIZE)
  file(REMOVE "${FILE}")
  message(FATAL_ERROR "${name} is ${size} bytes, more than its limit of ${MAX_SIZE} bytes")
endif()
message(STATUS "${name}: ${size} bytes (limit ${MAX_SIZE})")
