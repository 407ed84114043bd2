# Helpers shared by every folder's build description.

# qv_library(NAME SOURCES ... [LINKS ...] [INCLUDES ...])
# A shared library lib<NAME>.so in bin/, hidden visibility: only QV_EXPORT symbols leave it.
# A library's own references to its functions bind inside it: many modules export entries of
# the same name (LIBMAIN, WEP, DllGetClassObject), and each module descriptor must reach its own.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  # The layer's libraries on every message's and socket call's road call each other (and the C
  # library) through their GOT entries rather than through a PLT stub: one jump and one code
  # line less per call. Their references are all bound when they load, as they all resolve.
  if(name STREQUAL "kernel" OR name STREQUAL "user" OR name STREQUAL "winsock")
    target_compile_options(${name} PRIVATE -fno-plt)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(ARG_INCLUDES)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
  endif()
  target_compile_definitions(${name} PRIVATE QV_BUILDING_MODULE="${name}")
endfunction()

# The sanitizer options of scripts/test, also for every test ctest runs by hand.
set(QV_TEST_ASAN_OPTIONS "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")

# qv_test(NAME SOURCES ... [LINKS ...] [TIMEOUT seconds] [LOCK resource])
# One GoogleTest program; each TEST becomes a CTest case.
function(qv_test name)
  if(NOT QV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT;LOCK" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # LOCK names a machine-wide resource (a fixed port, a system daemon) that the program's tests
  # take one at a time, also against other programs naming the same lock.
  set(_qv_lock)
  if(ARG_LOCK)
    set(_qv_lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} ${_qv_lock}
      ENVIRONMENT "${QV_TEST_ASAN_OPTIONS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# qv_bench(NAME SOURCES ... [LINKS ...])
function(qv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
endfunction()

# qv_add_subfolders(): add every direct sub-folder that has a CMakeLists.txt, in name order.
macro(qv_add_subfolders)
  file(GLOB _qv_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _qv_children)
  foreach(_qv_child IN LISTS _qv_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_qv_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_qv_child}/CMakeLists.txt)
      add_subdirectory(${_qv_child})
    endif()
  endforeach()
endmacro()
