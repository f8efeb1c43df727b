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

# skylet_add_test(name SOURCES ... [LIBS ...] [LABEL unit|e2e|gui] [TIMEOUT s])
# One Qt Test executable, run by ctest in an isolated environment (see tests/testlib).
function(skylet_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE skylettest ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SKYLET_TEST_BIN_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS ${T_LABEL}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8")
endfunction()

# skylet_add_fuzzer(name SOURCES ... LIBS ...): a libFuzzer target, built with SKYLET_FUZZ.
function(skylet_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# skylet_add_bench(name SOURCES ... LIBS ...): a benchmark executable, built but not run by ctest.
function(skylet_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
