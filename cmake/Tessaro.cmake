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
  TessaroCompositing TessaroMedia TessaroExport TessaroEngine TessaroMoviesPlayer TessaroExportPages TessaroShellDefaults plexporter)
# The interface's line above it: the kit, the media panels, then the application's windows as they come. Each may
# link the engine and the interface targets before it; the engine links none of them.
set(TESSARO_INTERFACE_LINE
  TessaroRectGeometry MorvaneFeedback MorvaneAppKit TessaroMediaUI MorvaneUpdateUI MorvaneFeedbackUI TessaroAutomator
  TessaroControlsCore TessaroControls TessaroPainterCore TessaroPainter pldesktophider plaudiobuddy MVAppRelaunch
  TessaroRecordingUI TessaroMoviesUI TessaroShell Tessaro)

# The project targets a target links, directly or through its interface, with generator expressions read through
# (`$<LINK_ONLY:X>`, `$<$<CONFIG:Debug>:X>`): every name in them that is a target of this project counts.
function(tessaro_linked_project_targets out target)
  set(_found)
  foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(_links ${target} ${_property})
    if(NOT _links)
      continue()
    endif()
    foreach(_link ${_links})
      if(_link MATCHES "\\$<")
        string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_.+-]*(::[A-Za-z0-9_.+-]+)?" _names "${_link}")
      else()
        set(_names ${_link})
      endif()
      foreach(_name ${_names})
        if(_name MATCHES "Widgets")
          message(FATAL_ERROR "${target} is an engine library and links ${_name}; the engine uses QtCore and QtGui only")
        endif()
        if(NOT TARGET ${_name})
          continue()
        endif()
        get_target_property(_imported ${_name} IMPORTED)
        if(NOT _imported)
          list(APPEND _found ${_name})
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _found)
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Refuses, at configure time, an engine target that links an engine target above it, Qt Widgets or any target of
# the project off the engine's line (the interface's libraries, test helpers), and an interface target that links
# one standing after it in the interface's line.
function(tessaro_check_engine_line)
  set(_below)
  foreach(_target ${TESSARO_ENGINE_LINE})
    if(NOT TARGET ${_target})
      continue()
    endif()
    tessaro_linked_project_targets(_links ${_target})
    foreach(_link ${_links})
      list(FIND TESSARO_ENGINE_LINE ${_link} _rank)
      if(_rank EQUAL -1)
        message(FATAL_ERROR "${_target} is an engine target and links ${_link}, a target of the project off the "
                            "engine's line: ${TESSARO_ENGINE_LINE}")
      endif()
      list(FIND _below ${_link} _seen)
      if(_seen EQUAL -1)
        message(FATAL_ERROR "${_target} links ${_link}, which stands above it in the engine's line: "
                            "${TESSARO_ENGINE_LINE}")
      endif()
    endforeach()
    list(APPEND _below ${_target})
  endforeach()

  set(_before)
  foreach(_target ${TESSARO_INTERFACE_LINE})
    if(NOT TARGET ${_target})
      continue()
    endif()
    get_target_property(_links ${_target} LINK_LIBRARIES)
    get_target_property(_interface ${_target} INTERFACE_LINK_LIBRARIES)
    foreach(_link ${_links} ${_interface})
      string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_.+-]*" _names "${_link}")
      foreach(_name ${_names})
        list(FIND TESSARO_INTERFACE_LINE ${_name} _rank)
        if(_rank GREATER -1 AND TARGET ${_name})
          list(FIND _before ${_name} _seen)
          if(_seen EQUAL -1)
            message(FATAL_ERROR "${_target} links ${_name}, which stands above it in the interface's line: "
                                "${TESSARO_INTERFACE_LINE}")
          endif()
        endif()
      endforeach()
    endforeach()
    list(APPEND _before ${_target})
  endforeach()
endfunction()

# Every engine shared library resolves all its symbols at link time, so a call upward (to a library it does not
# link) fails where it is made. Left out where the sanitizers' or the fuzzer's runtime is linked into the programs
# only.
function(tessaro_link_engine_strictly)
  if(TESSARO_FUZZ OR ((TESSARO_SANITIZE OR TESSARO_TSAN) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    return()
  endif()
  foreach(_target ${TESSARO_ENGINE_LINE})
    if(TARGET ${_target})
      get_target_property(_type ${_target} TYPE)
      if(_type STREQUAL "SHARED_LIBRARY")
        set_property(TARGET ${_target} APPEND PROPERTY LINK_OPTIONS "-Wl,--no-undefined")
      endif()
    endif()
  endforeach()
endfunction()

# Every target defined in a folder and the folders below it.
function(tessaro_targets_below out dir)
  get_property(_found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_subdirectory ${_subdirectories})
    tessaro_targets_below(_below ${_subdirectory})
    list(APPEND _found ${_below})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Most of the build's time goes into reading the same Qt, standard and GoogleTest headers again for each file, and
# into optimising the test programs' own code. So each target with enough files compiles those headers once
# (cmake/pch/), and the test programs' own files are built with -Og: the code they test keeps its optimisation,
# and a test reads the same either way. A target with fewer files gains less than its header costs to build.
set(TESSARO_PRECOMPILE_MIN_SOURCES 8 CACHE STRING "Fewest C++ files of a target that precompiles its common headers")
function(tessaro_speed_up_compiling)
  tessaro_targets_below(_targets ${PROJECT_SOURCE_DIR})
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    set(_header Common.h)
    if(_target MATCHES "^tests_")
      set(_header Tests.h)
      if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
        target_compile_options(${_target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Og>)
      endif()
    endif()
    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH _sources _count)
    get_target_property(_own ${_target} PRECOMPILE_HEADERS)
    if(_count LESS TESSARO_PRECOMPILE_MIN_SOURCES OR _own)
      continue()
    endif()
    target_precompile_headers(${_target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${_header}>")
  endforeach()
endfunction()
