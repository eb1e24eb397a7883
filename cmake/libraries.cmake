# The record of what each shipped binary links: the linker writes a map, and
# after every link BINARY.libraries beside the binary lists the static
# libraries whose code went into it (see linked_libraries.cmake).
function(tolva_record_linked_libraries target)
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE -Wl,-Map=${map})
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DMAP=${map}
                             -DOUTPUT=$<TARGET_FILE:${target}>.libraries
                             -P ${PROJECT_SOURCE_DIR}/cmake/linked_libraries.cmake
                     VERBATIM)
endfunction()
