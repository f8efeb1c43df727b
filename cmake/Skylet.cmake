# Helpers shared by every folder: the relocatable install tree, tests, fuzzers, benchmarks.

set(SKYLET_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
set(SKYLET_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests/bin)

# An executable of the install tree: built into stage/bin and installed to bin.
function(skylet_stage_executable target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${SKYLET_STAGE_DIR}/bin
    INSTALL_RPATH "$ORIGIN/../lib")
  install(TARGETS ${target} RUNTIME DESTINATION bin)
endfunction()

# A shared library of the install tree: built into stage/lib and installed to lib.
function(skylet_stage_library target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${SKYLET_STAGE_DIR}/lib)
  install(TARGETS ${target} LIBRARY DESTINATION lib)
endfunction()

# A file of the install tree: copied to stage/<dest> at build time and installed to <dest>.
function(skylet_stage_file source dest)
  get_filename_component(name ${source} NAME)
  set(out ${SKYLET_STAGE_DIR}/${dest}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SKYLET_STAGE_DIR}/${dest}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${out}
    DEPENDS ${source} VERBATIM)
  string(MAKE_C_IDENTIFIER "stage_${dest}_${name}" stage_target)
  add_custom_target(${stage_target} ALL DEPENDS ${out})
  install(FILES ${source} DESTINATION ${dest})
endfunction()

# An executable of SOURCES linked with LIBS, built into the folder dir.
function(skylet_executable_in dir name)
  cmake_parse_arguments(E "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${E_SOURCES})
  target_link_libraries(${name} PRIVATE ${E_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()

# The executable of a Qt Test, its helpers built first; the test runs it through COMMAND.
function(_skylet_test_target name label timeout)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS;COMMAND;ENVIRONMENT" ${ARGN})
  skylet_executable_in(${SKYLET_TEST_BIN_DIR} ${name} SOURCES ${T_SOURCES} LIBS skylettest ${T_LIBS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES
    LABELS ${label}
    TIMEOUT ${timeout}
    ENVIRONMENT "${T_ENVIRONMENT}")
endfunction()

# skylet_add_test(name SOURCES ... [LIBS ...] [DEPENDS ...] [LABEL unit|e2e|gui] [TIMEOUT s])
# One Qt Test executable, run by ctest in an isolated environment (see tests/testlib). DEPENDS
# names the targets the test runs without linking them, such as its helpers.
function(skylet_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  _skylet_test_target(${name} ${T_LABEL} ${T_TIMEOUT}
    SOURCES ${T_SOURCES} LIBS ${T_LIBS} DEPENDS ${T_DEPENDS}
    COMMAND ${name}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()

# skylet_add_screenshot_test(name SOURCES ... [LIBS ...] [DEPENDS ...]): a gui test that shows
# real windows on a virtual X server of its own (xvfb-run -a, the xcb platform) and saves
# pictures of them to build/screenshots with SkyletTest::saveScreenshot.
function(skylet_add_screenshot_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  _skylet_test_target(${name} gui 300
    SOURCES ${T_SOURCES} LIBS ${T_LIBS} DEPENDS ${T_DEPENDS}
    COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:${name}>
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;LC_ALL=C.UTF-8")
endfunction()

# skylet_add_test_helper(name SOURCES ... [LIBS ...]): a program that tests start, built beside
# them in the test bin folder.
function(skylet_add_test_helper name)
  skylet_executable_in(${SKYLET_TEST_BIN_DIR} ${name} ${ARGN})
endfunction()

# skylet_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target, built with SKYLET_FUZZ.
function(skylet_add_fuzzer name)
  skylet_executable_in(${CMAKE_BINARY_DIR}/fuzz ${name} ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# skylet_add_bench(name SOURCES ... LIBS ...): a benchmark executable, built but not run by ctest.
function(skylet_add_bench name)
  skylet_executable_in(${CMAKE_BINARY_DIR}/bench ${name} ${ARGN})
endfunction()
