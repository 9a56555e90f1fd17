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

# Most of the build's time goes into reading the same Qt, standard and GoogleTest headers again for each file, into
# optimising the test programs' own code and into writing their debug information. So:
# - the common headers (cmake/pch/) are compiled once for each kind of target: the engine's (QtCore and QtGui, never
#   Qt Widgets), the interface's (with Qt Widgets) and the test programs' (with GoogleTest), and every target of
#   that kind reuses them;
# - each target compiles its files in batches of TESSARO_UNITY_BATCH_SIZE, so that the headers they share are
#   read and their templates instantiated once a batch; the files that cannot share a batch are listed in
#   cmake/UnitySeparateFiles.cmake;
# - the test programs' own files are built with -Og and line tables only (-g1: enough for backtraces and sanitizer
#   reports). The code they test keeps its optimisation and full debug information, and a test reads the same
#   either way. Under the sanitizers they stay at -O0: instrumenting optimised code takes twice as long.
# A target with options of its own, which may read the headers differently, compiles them itself when it has at
# least TESSARO_PRECOMPILE_MIN_SOURCES files: one with fewer gains less than its own header costs to build.
set(TESSARO_PRECOMPILE_MIN_SOURCES 8 CACHE STRING "Fewest C++ files of a target that precompiles its common headers")
option(TESSARO_UNITY_BUILD "Compile each target's files in batches" ON)
set(TESSARO_UNITY_BATCH_SIZE 8 CACHE STRING "Files of a target compiled together in one batch")
include(${CMAKE_CURRENT_LIST_DIR}/UnitySeparateFiles.cmake)

# The options the test programs' own files are compiled with.
function(tessaro_test_compile_options target)
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Og>)
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR TESSARO_SANITIZE OR TESSARO_TSAN)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-g1>)
  endif()
endfunction()

# Whether a target links Qt, directly or through the project's libraries it links.
function(tessaro_links_qt out target)
  set(_pending ${target})
  set(_seen)
  while(_pending)
    list(POP_FRONT _pending _current)
    list(APPEND _seen ${_current})
    foreach(_property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_links ${_current} ${_property})
      if(NOT _links)
        continue()
      endif()
      string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_.+-]*(::[A-Za-z0-9_.+-]+)?" _names "${_links}")
      foreach(_name ${_names})
        if(_name MATCHES "^Qt6?::")
          set(${out} TRUE PARENT_SCOPE)
          return()
        endif()
        if(TARGET ${_name} AND NOT _name IN_LIST _seen AND NOT _name IN_LIST _pending)
          get_target_property(_imported ${_name} IMPORTED)
          if(NOT _imported)
            list(APPEND _pending ${_name})
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# A target that only compiles one kind's precompiled header for the others to reuse. GCC takes a precompiled header
# only where every macro it was made with is defined alike and none it tested is defined anew, so the donor defines
# no macro beyond QtCore's (the further Qt modules' headers come through their include folders alone) and
# _REENTRANT, which the glibc headers test and some libraries' pkg-config flags define; with _GNU_SOURCE it changes
# nothing, and every target that reuses the header defines it too.
function(tessaro_add_header_donor name header modules)
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/Donor.cpp)
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${name} PRIVATE Qt6::Core ${ARGN})
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  foreach(_module ${modules})
    if(TARGET Qt6::${_module})
      target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:Qt6::${_module},INTERFACE_INCLUDE_DIRECTORIES>)
    endif()
  endforeach()
  target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${header}>")
endfunction()

function(tessaro_speed_up_compiling)
  tessaro_targets_below(_targets ${PROJECT_SOURCE_DIR})
  # The rules by which a precompiled header is taken, relied on above, are GCC's; other compilers build one a target.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    find_package(GTest QUIET)
    tessaro_add_header_donor(tessaro_headers_engine Common.h "Gui")
    tessaro_add_header_donor(tessaro_headers_interface Common.h "Gui;Widgets")
    if(TARGET GTest::gtest)
      tessaro_add_header_donor(tessaro_headers_tests Tests.h "Gui;Widgets" GTest::gtest)
      tessaro_test_compile_options(tessaro_headers_tests)
    endif()
  endif()
  foreach(_target ${_targets})
    get_target_property(_type ${_target} TYPE)
    if(NOT _type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    # A target with options of its own may compile the headers differently from the others of its kind.
    get_target_property(_options ${_target} COMPILE_OPTIONS)
    get_property(_everywhere DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY COMPILE_OPTIONS)
    if(_options AND _everywhere)
      list(REMOVE_ITEM _options ${_everywhere})
    endif()
    set(_donor)
    if(_target MATCHES "^tests_")
      tessaro_test_compile_options(${_target})
      set(_donor tessaro_headers_tests)
    elseif(_target IN_LIST TESSARO_ENGINE_LINE)
      set(_donor tessaro_headers_engine)
    else()
      set(_donor tessaro_headers_interface)
    endif()
    tessaro_links_qt(_qt ${_target})
    if(_options OR NOT _qt OR NOT TARGET "${_donor}")
      set(_donor)
    endif()

    get_target_property(_sources ${_target} SOURCES)
    list(FILTER _sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH _sources _count)
    get_target_property(_own ${_target} PRECOMPILE_HEADERS)
    if(_own)
    elseif(_donor)
      target_precompile_headers(${_target} REUSE_FROM ${_donor})
      target_compile_definitions(${_target} PRIVATE _REENTRANT)
    elseif(_count GREATER_EQUAL TESSARO_PRECOMPILE_MIN_SOURCES)
      set(_header Common.h)
      if(_target MATCHES "^tests_")
        set(_header Tests.h)
      endif()
      target_precompile_headers(${_target} PRIVATE
        "$<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/pch/${_header}>")
    endif()

    if(TESSARO_UNITY_BUILD AND _count GREATER 1)
      set_target_properties(${_target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TESSARO_UNITY_BATCH_SIZE})
      get_target_property(_directory ${_target} SOURCE_DIR)
      foreach(_source ${_sources})
        cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY ${_directory} NORMALIZE OUTPUT_VARIABLE _path)
        cmake_path(RELATIVE_PATH _path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _relative)
        if(_relative IN_LIST TESSARO_UNITY_SEPARATE_FILES)
          set_source_files_properties(${_path} TARGET_DIRECTORY ${_target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
