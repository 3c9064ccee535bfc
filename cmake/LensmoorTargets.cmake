# Shared target helpers: every target of ours gets the same warnings (as
# errors with LENSMOOR_WERROR), the same sanitizer flags and the debug-check
# switch.

if(LENSMOOR_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(LENSMOOR_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT LENSMOOR_SANITIZER STREQUAL "none")
  message(FATAL_ERROR "LENSMOOR_SANITIZER must be none, address or thread")
endif()

function(lensmoor_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wimplicit-fallthrough
    # Lock annotations (platform/foundation/thread_annotations.h); GCC has no such check.
    $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>)
  if(LENSMOOR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(LENSMOOR_DCHECKS STREQUAL "")
    target_compile_definitions(${target} PRIVATE
      $<$<CONFIG:Debug,RelWithDebInfo>:LENSMOOR_DCHECKS=1>)
  elseif(LENSMOOR_DCHECKS)
    target_compile_definitions(${target} PRIVATE LENSMOOR_DCHECKS=1)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Adds every immediate subfolder of DIR (and DIR itself) that has a CMakeLists.txt.
macro(lensmoor_add_subdirectories dir)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

function(lensmoor_add_child_directories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# lensmoor_library(NAME [SOURCES ...] [DEPS ...])
# Without SOURCES, every *.cpp of the current folder (not below it) is taken.
function(lensmoor_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  lensmoor_warnings(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
endfunction()

# lensmoor_test(NAME [SOURCES ...] [DEPS ...] [LABELS ...] [TIMEOUT s])
# Without SOURCES, every *_test.cpp of the current folder is taken. LABELS
# choose the build that runs it: "concurrency" tests also run under
# ThreadSanitizer, "e2e" tests run the real binaries, "fuzz" is the fuzz run.
function(lensmoor_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  lensmoor_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    LENSMOOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LENSMOOR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Tests that record in real time take a share of the CPU the encoder needs:
  # run them one at a time so a small machine still keeps real time.
  set(lock "")
  if("e2e" IN_LIST ARG_LABELS OR "concurrency" IN_LIST ARG_LABELS)
    set(lock RESOURCE_LOCK realtime)
  endif()
  # Discovery splits any list in PROPERTIES, so several labels become one
  # joined label ("e2e-concurrency"); ctest's -L takes a pattern, so it still
  # matches each part.
  string(JOIN "-" labels ${ARG_LABELS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT} ${lock}
               ENVIRONMENT "LENSMOOR_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# One test executable per *_test.cpp file in the current folder, so a test
# file under work never stops the others from building. The file name picks
# the labels: "_e2e" runs real binaries, "_concurrency" also runs under
# ThreadSanitizer, "_slow" is left out of the sanitizer builds.
function(lensmoor_tests_per_file)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(test IN LISTS tests)
    get_filename_component(stem ${test} NAME_WE)
    set(labels "")
    if(stem MATCHES "_e2e")
      list(APPEND labels e2e)
    endif()
    if(stem MATCHES "_concurrency")
      list(APPEND labels concurrency)
    endif()
    if(stem MATCHES "_slow")
      list(APPEND labels slow)
    endif()
    if(NOT labels)
      set(labels unit)
    endif()
    set(timeout ${ARG_TIMEOUT})
    if(NOT timeout)
      set(timeout 300)
    endif()
    lensmoor_test(${prefix}_${stem} SOURCES ${test} DEPS ${ARG_DEPS}
                  LABELS ${labels} TIMEOUT ${timeout})
  endforeach()
endfunction()
