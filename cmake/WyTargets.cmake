# Helpers shared by the subsystem folders.
#
# Every subsystem folder is one OBJECT library made of the folder's *.cpp
# files (globbed, so adding a file needs no CMake change) and one test
# binary made of the *.cpp files in its tests/ folders.

# Splits the *.cpp files below dir into those inside a tests/ or bench/
# folder (relative to dir, so the checkout's own path never matters) and
# the rest.
function(wy_collect_sources dir recurse out_src out_test)
  if(recurse)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS "${dir}/*.cpp")
  else()
    file(GLOB all CONFIGURE_DEPENDS "${dir}/*.cpp")
  endif()
  set(src "")
  set(tst "")
  foreach(f IN LISTS all)
    file(RELATIVE_PATH rel "${dir}" "${f}")
    if(rel MATCHES "(^|/)tests/")
      list(APPEND tst "${f}")
    elseif(NOT rel MATCHES "(^|/)bench/")
      list(APPEND src "${f}")
    endif()
  endforeach()
  set(${out_src} "${src}" PARENT_SCOPE)
  set(${out_test} "${tst}" PARENT_SCOPE)
endfunction()

# Objects linked into the upload library are compiled without unique
# symbols: one would pin the library in memory after dlclose. The layers the
# program and the library share are compiled once, this way, for both.
# Clang makes no unique symbols and has no such switch.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(WY_NO_UNIQUE -fno-gnu-unique)
else()
  set(WY_NO_UNIQUE "")
endif()

# wy_object_library(NAME DIR [RECURSE] [NO_UNIQUE] [EXCLUDE regex] [ONLY regex]
#                   [LINK libs...])
# EXCLUDE leaves out the files whose path relative to DIR matches (a folder
# that is a library of its own); ONLY keeps just the files that match.
# NO_UNIQUE: the objects may be linked into the upload library.
function(wy_object_library name dir)
  cmake_parse_arguments(ARG "RECURSE;NO_UNIQUE" "EXCLUDE;ONLY" "LINK" ${ARGN})
  wy_collect_sources("${dir}" "${ARG_RECURSE}" srcs unused)
  if(ARG_EXCLUDE)
    set(kept "")
    foreach(f IN LISTS srcs)
      file(RELATIVE_PATH rel "${dir}" "${f}")
      if(NOT rel MATCHES "${ARG_EXCLUDE}")
        list(APPEND kept "${f}")
      endif()
    endforeach()
    set(srcs "${kept}")
  endif()
  if(ARG_ONLY)
    set(kept "")
    foreach(f IN LISTS srcs)
      file(RELATIVE_PATH rel "${dir}" "${f}")
      if(rel MATCHES "${ARG_ONLY}")
        list(APPEND kept "${f}")
      endif()
    endforeach()
    set(srcs "${kept}")
  endif()
  if(NOT srcs)
    # A subsystem folder that has no code yet still links.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    return()
  endif()
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${WY_WARNINGS})
  if(ARG_NO_UNIQUE)
    target_compile_options(${name} PRIVATE ${WY_NO_UNIQUE})
  endif()
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# The names a test source declares at file scope: its helpers (functions,
# types, constants and variables, most in an anonymous namespace) and the
# names it brings in with a using-declaration. Sources compiled in one batch
# share one scope, so a helper that shares its name with another file's
# would clash or, worse, join an overload set and be called in place of the
# file's own. Each name is recorded as NAME=WHAT, WHAT being the file
# itself for its own helpers and the qualified name for a using-declaration
# (two files naming the same outside entity do not clash). A file with a
# using-directive at file scope gets the name "*", which keeps it apart
# from every other (the directive would reach the files after it).
function(wy_file_scope_names src out)
  file(STRINGS "${src}" lines REGEX "^[A-Za-z_]")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^using namespace ")
      list(APPEND names "*")
    elseif(line MATCHES "^using (([A-Za-z0-9_]*::)+([A-Za-z_][A-Za-z0-9_]*));")
      list(APPEND names "${CMAKE_MATCH_3}=${CMAKE_MATCH_1}")
    elseif(line MATCHES "^using ([A-Za-z_][A-Za-z0-9_]*) =")
      list(APPEND names "${CMAKE_MATCH_1}=${src}")
    elseif(line MATCHES "^(TEST|TYPED_TEST|INSTANTIATE_|GTEST_|template|namespace|extern|static_assert)")
    elseif(line MATCHES "^(struct|class|union|enum class|enum) ([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names "${CMAKE_MATCH_2}=${src}")
    elseif(line MATCHES "^[^(=]*[ *&]([A-Za-z_][A-Za-z0-9_]*) *\\(")
      # A function (a member defined outside its class has "::" before
      # its name and is not matched).
      if(NOT CMAKE_MATCH_1 STREQUAL "main")
        list(APPEND names "${CMAKE_MATCH_1}=${src}")
      endif()
    elseif(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*) *\\(")
      # A function whose type took the line before.
      list(APPEND names "${CMAKE_MATCH_1}=${src}")
    elseif(line MATCHES "^[^(=]*[ *&]([A-Za-z_][A-Za-z0-9_]*) *(\\[[^]]*\\])* *(=|{|;)")
      list(APPEND names "${CMAKE_MATCH_1}=${src}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Puts the test sources of target into batches of at most
# WY_UNITY_TESTS_BATCH, so that no two sources of one batch declare at file
# scope one name differently (wy_file_scope_names): batching never changes
# which helper a test calls. Each source goes into the first batch it fits,
# in the target's order; a source with a using-directive at file scope is
# compiled alone. Runs when the directory is done (cmake_language(DEFER)),
# so the sources a target gains after wy_test are batched and checked too.
# A source two programs share keeps the batch the last of them gives it: in
# the other program it shares that batch's name only with sources it met
# there, which fit together.
# The sources are read when CMake runs (a clean build, or a file added or
# removed): after giving a test file a helper named like another file's,
# run CMake again (or build afresh), or WY_UNITY_TESTS=OFF, before
# trusting a local build.
function(wy_unity_group target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(batches 0)
  foreach(src IN LISTS srcs)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${srcdir}")
    wy_file_scope_names("${path}" names)
    list(REMOVE_DUPLICATES names)
    if("*" IN_LIST names)
      continue()
    endif()
    set(chosen "")
    foreach(b RANGE ${batches})
      if(b EQUAL batches)
        break()
      endif()
      if(size_${b} GREATER_EQUAL WY_UNITY_TESTS_BATCH)
        continue()
      endif()
      set(fits TRUE)
      foreach(entry IN LISTS names)
        string(REGEX REPLACE "=.*" "" key "${entry}")
        if(DEFINED name_${b}_${key} AND NOT name_${b}_${key} STREQUAL entry)
          set(fits FALSE)
          break()
        endif()
      endforeach()
      if(fits)
        set(chosen ${b})
        break()
      endif()
    endforeach()
    if(chosen STREQUAL "")
      set(chosen ${batches})
      math(EXPR batches "${batches} + 1")
      set(size_${chosen} 0)
    endif()
    math(EXPR size_${chosen} "${size_${chosen}} + 1")
    foreach(entry IN LISTS names)
      string(REGEX REPLACE "=.*" "" key "${entry}")
      set(name_${chosen}_${key} "${entry}")
    endforeach()
    set_property(SOURCE "${src}" TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${target}_${chosen}")
  endforeach()
endfunction()

# wy_test(NAME DIR [OWN_MAIN] LINK libs...): the tests/ folders below DIR
# (or DIR itself when it is a tests folder). OWN_MAIN: the tests bring their
# own main (one that installs the start-up hooks the code under test needs)
# instead of GoogleTest's. Every test program links the shared test support
# (tests/support/). FIXTURES: CTest fixtures every test needs (the test
# servers, wy_test_server); TIMEOUT: seconds each test may take; LOCK: a
# resource the tests use one at a time (a display they share), but for
# the tests whose names match UNLOCKED (a regular expression: tests that
# use only servers of their own); ENVIRONMENT: NAME=value settings every
# test runs with, after those of WY_TEST_ENVIRONMENT (the sanitizers'
# options of a sanitizer build).
function(wy_test name dir)
  cmake_parse_arguments(ARG "OWN_MAIN" "TIMEOUT;LOCK;UNLOCKED" "LINK;FIXTURES;ENVIRONMENT" ${ARGN})
  get_filename_component(leaf "${dir}" NAME)
  if(leaf STREQUAL "tests")
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  else()
    wy_collect_sources("${dir}" TRUE unused srcs)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # The test sources are compiled in batches (unity build): each test file
  # alone pays for parsing GoogleTest and the standard library and for
  # generating their inline code again, which is most of its compile time.
  if(WY_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # Scheduled with the target's name fixed now (a deferred call reads its
    # variables when it runs).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL wy_unity_group [[${name}]])")
  endif()
  target_compile_options(${name} PRIVATE ${WY_WARNINGS})
  if(WY_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a batch every test source is an included file, so a test class
    # deriving from its file's fixture in an anonymous namespace would be
    # reported as a header's type of internal linkage: not so here.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} wy_testsupport GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    WY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    WY_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    WY_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props "")
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(ARG_TIMEOUT)
    list(APPEND props TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(props)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_LIST ${name}_TESTS PROPERTIES ${props})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_LIST ${name}_TESTS)
  endif()
  # The environment is a list, which the discovered tests' properties cannot
  # carry: a script CTest reads after the discovered tests sets it on each,
  # so that ctest run by hand (or by an IDE) gives the tests what
  # `make test` does.
  set(environment ${WY_TEST_ENVIRONMENT} ${ARG_ENVIRONMENT})
  if(environment)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
    file(WRITE "${script}"
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
  # Tests that take a lock run one at a time, so they start first (a high
  # cost, which orders a run with no times of its own yet, as CI's is)
  # and go on beside the others instead of in a line of their own at the
  # end. The lock is given test by test (CTest adds a lock to those a test
  # has, and takes none away), so that the unlocked ones never take it.
  if(ARG_LOCK)
    # (No test's name is empty.)
    set(unlocked "^$")
    if(ARG_UNLOCKED)
      set(unlocked "${ARG_UNLOCKED}")
    endif()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_first.cmake")
    file(WRITE "${script}"
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES COST 1000)\n"
      "  if(NOT t MATCHES [==[${unlocked}]==])\n"
      "    set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK ${ARG_LOCK})\n"
      "  endif()\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

# wy_test_server(FIXTURE KIND FOLDER): a test server of tests/servers/
# (KIND.py) as a CTest fixture: started before the tests that require
# FIXTURE, stopped after them. The server keeps its configuration, log and
# state file (PID and ports) in FOLDER, which the tests are told. The
# script bounds its own wait for the server on a clock that stands still
# while the machine is busy (serverlib.RunClock); the time-out here only
# ends a script that hangs, so it leaves a loaded machine (keys and
# certificates are made at the start) its time.
function(wy_test_server fixture kind folder)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(script ${PROJECT_SOURCE_DIR}/tests/servers/${kind}.py)
  add_test(NAME ${fixture}_${kind}_start COMMAND ${Python3_EXECUTABLE} ${script} start ${folder}/${kind})
  add_test(NAME ${fixture}_${kind}_stop COMMAND ${Python3_EXECUTABLE} ${script} stop ${folder}/${kind})
  set_tests_properties(${fixture}_${kind}_start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 300)
  set_tests_properties(${fixture}_${kind}_stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 60)
endfunction()

# The object libraries of a layer and of every layer below it, lowest last
# (the order a static link wants): what a program or a test links to get
# the layer whole. Object libraries do not hand their objects on through
# their link edges, so the closure is spelled out here, in the one place
# that knows the order. The os layer is the shared library wyos, which
# each of them links. The tracker (with the XML documents, the packages and
# the user interface above it) and the upload library are siblings over the
# configuration layer: neither closure holds the other.
set(WY_LAYERS wy_ui wy_tracker wy_packages wy_xml wy_config_tracker wy_config wy_platform
  wy_foundation common_core)
set(WY_UPLOADER_LAYERS wy_uploader wy_uploader_net)
function(wy_layer_closure layer out)
  set(upper "")
  list(FIND WY_UPLOADER_LAYERS ${layer} at)
  if(at GREATER_EQUAL 0)
    list(SUBLIST WY_UPLOADER_LAYERS ${at} -1 upper)
    set(layer wy_config)
  endif()
  list(FIND WY_LAYERS ${layer} at)
  if(at LESS 0)
    message(FATAL_ERROR "wy_layer_closure: unknown layer ${layer}")
  endif()
  list(SUBLIST WY_LAYERS ${at} -1 below)
  set(${out} ${upper} ${below} wy_base wyos PARENT_SCOPE)
endfunction()
