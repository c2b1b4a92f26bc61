# Helpers that turn a source folder into a static library and its tests.
#
# The convention: every foo.cc in a folder belongs to the folder's library,
# every foo_test.cc to the folder's test binary (one CTest entry per folder),
# and *_bench.cc files are left to bench/. Adding a file therefore needs no
# change here; adding a folder needs one line in its parent's CMakeLists.txt.

# omb_sources(<out-var> <dir> [RECURSE]): the library sources of <dir>.
function(omb_sources out dir)
  cmake_parse_arguments(ARG "RECURSE" "" "EXCLUDE" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cc)
  else()
    file(GLOB all CONFIGURE_DEPENDS ${dir}/*.cc)
  endif()
  list(FILTER all EXCLUDE REGEX "_(test|bench)\\.cc$")
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER all EXCLUDE REGEX "${ex}")
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# omb_test_code(<target>): compiles <target> as test code, at -Og in a
# release build. A test's own code is assertions and fixtures, and the time it
# runs goes to the libraries it links, which keep the build's optimisation.
# Most of a test source's compile time is code generation for the templates it
# instantiates (GoogleTest's, the formatting and JSON libraries'): at -Og the
# end-to-end tests compile in 0.7 of their -O1 time, and the tests run as fast.
function(omb_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Og>)
endfunction()

# omb_tests(<dir> LIBS <libs...> [RECURSE] [DEFINES <defs...>] [INCLUDES <dirs...>] [EXCLUDE <regex...>]
#           [SHARDS <n>]): one gtest binary per folder holding *_test.cc files, each registered with
# CTest; with SHARDS, as n entries that each run every n-th test, so that a long binary's tests
# spread over the cores instead of finishing last.
function(omb_tests dir)
  cmake_parse_arguments(ARG "RECURSE" "SHARDS" "LIBS;DEFINES;DEPENDS;EXCLUDE;INCLUDES" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${dir}/*_test.cc)
  else()
    file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cc)
  endif()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "${ex}")
  endforeach()
  set(dirs "")
  foreach(t IN LISTS tests)
    get_filename_component(d ${t} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d IN LISTS dirs)
    file(GLOB dir_tests CONFIGURE_DEPENDS ${d}/*_test.cc)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${d})
    string(REPLACE "/" "_" name "test_${rel}")
    string(REPLACE "-" "_" name "${name}")
    add_executable(${name} ${dir_tests})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock vz_test_main)
    omb_test_code(${name})
    if(OMB_UNITY_TESTS)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON
        UNITY_BUILD_BATCH_SIZE ${OMB_UNITY_BATCH})
    endif()
    if(ARG_DEFINES)
      target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
    endif()
    if(ARG_DEPENDS)
      add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    if(ARG_INCLUDES)
      target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
    endif()
    if(ARG_SHARDS)
      math(EXPR last "${ARG_SHARDS} - 1")
      foreach(i RANGE ${last})
        add_test(NAME ${rel}/shard-${i} COMMAND ${name} --gtest_brief=1)
        set_tests_properties(${rel}/shard-${i} PROPERTIES
          ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
      endforeach()
    else()
      add_test(NAME ${rel} COMMAND ${name} --gtest_brief=1)
    endif()
  endforeach()
endfunction()

# omb_library(<name> <sources...>): a static library; when a folder has no
# sources yet, an empty translation unit stands in so that dependants link.
function(omb_library name)
  set(srcs ${ARGN})
  if(NOT srcs)
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cc)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// no sources yet\n")
    endif()
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  if(OMB_UNITY_LIBS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${OMB_UNITY_BATCH})
  endif()
endfunction()
