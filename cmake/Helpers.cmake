# Adds every subfolder of the current folder that has its own CMakeLists.txt (but those named
# after EXCLUDE), so a new component only brings its own folder.
function(add_present_subdirectories)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(child IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Lays the code that every camera event runs through out together (cmake/event-path-order.txt),
# where the linker allows it: with a hundred cameras each event comes to caches that other work
# has emptied, and it pays for every page and line of code it touches again. Sanitized builds
# keep the default layout.
include(CheckLinkerFlag)
function(lay_out_event_path target)
  if(SANITIZE)
    return()
  endif()
  set(order ${PROJECT_SOURCE_DIR}/cmake/event-path-order.txt)
  check_linker_flag(CXX "-fuse-ld=gold;-Wl,--section-ordering-file=${order}" HAVE_GOLD_SECTION_ORDER)
  if(HAVE_GOLD_SECTION_ORDER)
    target_compile_options(${target} PRIVATE -ffunction-sections)
    target_link_options(${target} PRIVATE -fuse-ld=gold -Wl,--section-ordering-file=${order})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
  endif()
endfunction()

# Calls between a library's own functions go straight to them, not through its procedure linkage
# table: each such call otherwise loads a table slot, and an event's calls touch slots on every
# page of the table. Nothing outside the library replaces its functions; its data still binds
# as before (a program's copy of a variable stays the one copy).
function(bind_own_calls target)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()
