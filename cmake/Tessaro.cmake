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
  if(TESSARO_TSAN)
    # Keeps ThreadSanitizer's books sound across the child processes the tests start.
    target_sources(tests_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/tsan/ChildProcessesUnderTsan.cpp)
  endif()
  if(T_LAUNCHER)
    set_target_properties(tests_${name} PROPERTIES CROSSCOMPILING_EMULATOR "${T_LAUNCHER}")
  endif()
  gtest_discover_tests(tests_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# The engine's libraries form a line: each may link only those before it, and none links Qt Widgets (the export
# process and the command-line programs run without a display). Targets this configuration does not build are
# skipped, so the line can name libraries still to come.
set(TESSARO_ENGINE_LINE
  TessaroPlatform MorvaneFoundation MorvaneUpdate TessaroPixels TessaroStore TessaroMixing TessaroCapture
  TessaroCompositing TessaroMedia TessaroExport TessaroEngine plexporter)

function(tessaro_check_engine_line)
  set(_below)
  foreach(_target ${TESSARO_ENGINE_LINE})
    if(NOT TARGET ${_target})
      continue()
    endif()
    get_target_property(_links ${_target} LINK_LIBRARIES)
    if(NOT _links)
      set(_links)
    endif()
    foreach(_link ${_links})
      if(_link MATCHES "Widgets")
        message(FATAL_ERROR "${_target} is an engine library and links ${_link}; the engine uses QtCore and QtGui only")
      endif()
      list(FIND TESSARO_ENGINE_LINE ${_link} _rank)
      if(_rank GREATER -1)
        list(FIND _below ${_link} _seen)
        if(_seen EQUAL -1)
          message(FATAL_ERROR "${_target} links ${_link}, which stands above it in the engine's line: "
                              "${TESSARO_ENGINE_LINE}")
        endif()
      endif()
    endforeach()
    list(APPEND _below ${_target})
  endforeach()
endfunction()
