# The compression libraries, built by scripts/build-deps into the user's
# cache (once per target and version) and linked statically. A library that
# could not be had leaves its methods out of the build; build-deps says so.
if(WIN32)
  set(TOLVA_DEPS_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
else()
  set(TOLVA_DEPS_TRIPLE native)
endif()
set(TOLVA_DEPS_FILE ${CMAKE_BINARY_DIR}/dependencies.cmake)
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-deps --triple ${TOLVA_DEPS_TRIPLE}
          --cmake ${TOLVA_DEPS_FILE}
  RESULT_VARIABLE TOLVA_DEPS_STATUS)
file(GLOB TOLVA_DEPS_RECIPES ${PROJECT_SOURCE_DIR}/scripts/deps/*.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TOLVA_DEPS_RECIPES} ${PROJECT_SOURCE_DIR}/scripts/build-deps)

# Every library that could be had: an imported target tolva_dep_NAME and
# TOLVA_HAVE_NAME (upper case, '-' as '_') set to ON, with the library's
# version, name and licence in TOLVA_DEP_VERSION_NAME, _LIBRARY_ and _LICENCE_.
set(TOLVA_DEPS "")
function(tolva_dependency name version prefix)
  cmake_parse_arguments(DEP "" "LIBRARY;LICENCE" "LIBS;DEFINES" ${ARGN})
  add_library(tolva_dep_${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(tolva_dep_${name} SYSTEM INTERFACE ${prefix}/include)
  foreach(lib ${DEP_LIBS})
    target_link_libraries(tolva_dep_${name} INTERFACE ${prefix}/lib/lib${lib}.a)
  endforeach()
  if(DEP_DEFINES)
    target_compile_definitions(tolva_dep_${name} INTERFACE ${DEP_DEFINES})
  endif()
  string(TOUPPER ${name} upper)
  string(REPLACE "-" "_" upper ${upper})
  set(TOLVA_HAVE_${upper} ON PARENT_SCOPE)
  set(TOLVA_DEPS ${TOLVA_DEPS} ${name} PARENT_SCOPE)
  set(TOLVA_DEP_VERSION_${upper} ${version} PARENT_SCOPE)
  set(TOLVA_DEP_PREFIX_${upper} ${prefix} PARENT_SCOPE)
  set(TOLVA_DEP_LIBRARY_${upper} ${DEP_LIBRARY} PARENT_SCOPE)
  set(TOLVA_DEP_LICENCE_${upper} "${DEP_LICENCE}" PARENT_SCOPE)
endfunction()
if(EXISTS ${TOLVA_DEPS_FILE})
  include(${TOLVA_DEPS_FILE})
endif()
message(STATUS "tolva: compression libraries: ${TOLVA_DEPS}")
