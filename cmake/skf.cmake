# Shared build settings and helpers for every target of the project.

set(SKF_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    # g++ 12's optimiser reports these inside libstdc++ and asio headers,
    # where they are false; the unoptimised builds keep the null check.
    $<$<CONFIG:Debug>:-Wnull-dereference>
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-restrict>)

if(SKF_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# The race tree: ThreadSanitizer on the programs that run threads of ours.
# Only the programs marked for it are built (the target tsan_tests) and
# their tests carry the label tsan, which is what tools/test runs there.
if(SKF_TSAN)
  if(SKF_SANITIZE)
    message(FATAL_ERROR "SKF_TSAN and SKF_SANITIZE are trees of their own")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_custom_target(tsan_tests)
endif()

# skf_tsan_tests(<target> [TESTS <test> ...]) - marks a test program for the
# race tree: it is built there and its tests, registered by hand with
# add_test in the calling folder, carry the label tsan. skf_gtest's TSAN
# does both for its own programs.
function(skf_tsan_tests target)
  cmake_parse_arguments(ARG "" "" "TESTS" ${ARGN})
  if(NOT SKF_TSAN)
    return()
  endif()
  add_dependencies(tsan_tests ${target})
  foreach(test ${ARG_TESTS})
    set_property(TEST ${test} APPEND PROPERTY LABELS tsan)
  endforeach()
endfunction()

if(SKF_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

# skf_library(<name> [SOURCES ...]) - a static library with the project's
# layout: include/ public, src/ private. Without SOURCES, every .cpp under
# src/ is compiled.
function(skf_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${SKF_WARNINGS})
endfunction()

# skf_header_library(<name> LIBS ...) - a header-only library whose headers
# are in include/.
function(skf_header_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} INTERFACE ${ARG_LIBS})
endfunction()

# skf_fakes(<name> ROOT <folder> LIBS ...) - the test doubles of a library,
# from <folder>/include and <folder>/src (header-only when src/ is absent).
# Only test, fuzzer and benchmark programs may link it (a test library).
function(skf_fakes name)
  cmake_parse_arguments(ARG "" "ROOT" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_ROOT}/src/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${ARG_ROOT}/include)
    target_compile_options(${name} PRIVATE ${SKF_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_ROOT}/include)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
  skf_test_library(${name})
endfunction()

# skf_test_library(<target>) - a library for tests alone (fakes, fixtures):
# skf_check_test_libraries() refuses any other target that links it.
function(skf_test_library name)
  set_property(GLOBAL APPEND PROPERTY SKF_TEST_LIBRARIES ${name})
endfunction()

# skf_test_only(<target> ...) - marks programs that exist for tests alone
# (test programs not made by skf_gtest, their helper processes).
function(skf_test_only)
  set_target_properties(${ARGN} PROPERTIES SKF_TEST_ONLY ON)
endfunction()

# skf_targets_below(<dir> <out>) - every target defined in <dir> and below.
function(skf_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    skf_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# skf_check_test_libraries() - fails the configuration when a target that
# is not for tests links a test library, so no program ships a fake or a
# fixture. Called once, after every folder is added.
function(skf_check_test_libraries)
  get_property(test_libraries GLOBAL PROPERTY SKF_TEST_LIBRARIES)
  skf_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(test_only ${target} SKF_TEST_ONLY)
    if(test_only OR target IN_LIST test_libraries)
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    set(linked "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(linked ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib ${linked} ${interface})
      if(lib IN_LIST test_libraries)
        message(FATAL_ERROR "${target} links ${lib}, which is for tests; "
                            "only tests, fuzzers and benchmarks may")
      endif()
    endforeach()
  endforeach()
endfunction()

# skf_helper_program(<name> SOURCES ... LIBS ...) - a program that tests or
# benchmarks start (skf_runs_programs), for them alone.
function(skf_helper_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${SKF_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  skf_test_only(${name})
endfunction()

# skf_runs_programs(<target> <program> ...) - <target> starts the programs:
# each is built before it, and its path is the definition named after it in
# capitals with _PROGRAM, SKYLOOM_DEMO_HELPER_PROGRAM for skyloom_demo_helper.
function(skf_runs_programs target)
  foreach(program ${ARGN})
    string(TOUPPER ${program}_PROGRAM definition)
    target_compile_definitions(${target} PRIVATE ${definition}="$<TARGET_FILE:${program}>")
    add_dependencies(${target} ${program})
  endforeach()
endfunction()

# skf_test_program(<name> SOURCES ... LIBS ... [PROGRAMS ...]) - the program
# under skf_gtest and skf_x11_test: for tests alone, with the project's
# warnings, starting the PROGRAMS (skf_runs_programs). In the fuzzing tree
# the target exists (so target_* calls on it work) but is never built.
function(skf_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROGRAMS" ${ARGN})
  if(SKF_FUZZ)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${SKF_WARNINGS})
  endif()
  skf_test_only(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  skf_runs_programs(${name} ${ARG_PROGRAMS})
endfunction()

# skf_gtest(<name> SOURCES ... LIBS ... [PROGRAMS ...] [LABELS ...]
#           [ENVIRONMENT ...] [SERIAL] [TSAN]) -
# a GoogleTest program whose tests CTest lists one by one, each run with the
# ENVIRONMENT settings (NAME=value); SERIAL runs them one at a time; TSAN
# runs them in the race tree too (skf_tsan_tests), as it does every program
# of a folder that sets SKF_TSAN_FOLDER. PROGRAMS as for skf_test_program.
# In the fuzzing tree it is never built or run.
function(skf_gtest name)
  cmake_parse_arguments(ARG "SERIAL;TSAN" "" "SOURCES;LIBS;PROGRAMS;LABELS;ENVIRONMENT" ${ARGN})
  skf_test_program(${name} SOURCES ${ARG_SOURCES} PROGRAMS ${ARG_PROGRAMS}
                   LIBS ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(SKF_FUZZ)
    return()
  endif()
  set(props TIMEOUT 120)
  if(SKF_TSAN AND (ARG_TSAN OR SKF_TSAN_FOLDER))
    # Its one label there: the discovered tests take only a list's first.
    set(ARG_LABELS tsan)
    skf_tsan_tests(${name})
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${props})
endfunction()

# skf_x11_test(<name> SOURCES ... LIBS ... [PROGRAMS ...] [MONITORS ...]
#              [LABELS ...] [TIMEOUT seconds] [ENVIRONMENT ...] [NO_GTEST_MAIN]
#              [TSAN] [OWN_IPC]) - a
# GoogleTest program run whole on an X server of its own (tools/xvfb-monitors,
# with the MONITORS given as NAME:WxH+X+Y[:OUTPUT], else its LEFT and RIGHT),
# for tests that move the pointer, paint the screen or change the monitors;
# OWN_IPC puts the server in an IPC namespace of its own, where it cannot
# attach the test's shared memory.
# Labelled x11, 120 s unless TIMEOUT says otherwise; NO_GTEST_MAIN for a
# program whose LIBS bring their own main; PROGRAMS as for skf_test_program;
# TSAN as for skf_gtest. In the fuzzing tree it is never built or run.
function(skf_x11_test name)
  cmake_parse_arguments(ARG "NO_GTEST_MAIN;TSAN;OWN_IPC" "TIMEOUT"
                        "SOURCES;LIBS;PROGRAMS;MONITORS;LABELS;ENVIRONMENT" ${ARGN})
  if(ARG_OWN_IPC)
    list(PREPEND ARG_MONITORS --own-ipc)
  endif()
  set(gtest GTest::gtest)
  if(NOT ARG_NO_GTEST_MAIN)
    list(APPEND gtest GTest::gtest_main)
  endif()
  skf_test_program(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS} ${gtest}
                   PROGRAMS ${ARG_PROGRAMS})
  if(SKF_FUZZ)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_test(NAME ${name}
           COMMAND ${PROJECT_SOURCE_DIR}/tools/xvfb-monitors ${ARG_MONITORS} --
                   $<TARGET_FILE:${name}>)
  set(labels x11 ${ARG_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT})
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_TSAN OR SKF_TSAN_FOLDER)
    skf_tsan_tests(${name} TESTS ${name})
  endif()
endfunction()

# skf_fuzzer(<name> SOURCES ... LIBS ...) - a libFuzzer target, built only in
# the fuzzing tree (clang); tools/test runs each one for a bounded time.
function(skf_fuzzer name)
  if(NOT SKF_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  skf_test_only(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  add_dependencies(fuzzers ${name})
endfunction()

# skf_benchmark(<name> SOURCES ... LIBS ... [PROGRAMS ...] [FIXTURE]) - a
# Google Benchmark program, built in the release tree of tools/bench;
# PROGRAMS as for skf_test_program. FIXTURE: it starts itself again on the
# multi-monitor fixture, whose script is SKF_XVFB_MONITORS. Outside that tree
# the target exists but is never built.
function(skf_benchmark name)
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(ARG "FIXTURE" "" "SOURCES;LIBS;PROGRAMS" ${ARGN})
  if(SKF_BENCH AND NOT SKF_FUZZ)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endif()
  skf_test_only(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  skf_runs_programs(${name} ${ARG_PROGRAMS})
  if(ARG_FIXTURE)
    target_compile_definitions(${name} PRIVATE
      SKF_XVFB_MONITORS="${CMAKE_SOURCE_DIR}/tools/xvfb-monitors")
  endif()
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
