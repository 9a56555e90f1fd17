# Helpers shared by the folders' CMakeLists.

# Every .cpp under a folder (recursively) belongs to that folder's library; adding a file needs no CMake edit.
function(tessaro_glob_sources out dir)
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  set(${out} ${_sources} PARENT_SCOPE)
endfunction()

# One GoogleTest program per folder of tests/, named tests_<name>, built from every .cpp in it. LAUNCHER names a
# program that runs the tests (and their listing) with the program's path and arguments after its own.
function(tessaro_add_test_folder name dir)
  cmake_parse_arguments(T "" "LAUNCHER" "LIBS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  if(NOT _sources)
    return()
  endif()
  add_executable(tests_${name} ${_sources})
  target_include_directories(tests_${name} PRIVATE ${PROJECT_SOURCE_DIR} ${dir})
  target_link_libraries(tests_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(tests_${name} PRIVATE TESSARO_TEST_DATA_DIR="${dir}")
  if(T_LAUNCHER)
    set_target_properties(tests_${name} PROPERTIES CROSSCOMPILING_EMULATOR "${T_LAUNCHER}")
  endif()
  gtest_discover_tests(tests_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
