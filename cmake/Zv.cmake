# zv_test(NAME SOURCES ... LIBS ... [GUI] [LABELS ...] [TIMEOUT s])
# A GoogleTest binary under tests/. GUI tests get a QApplication (offscreen platform);
# the others get a QCoreApplication and link no widgets.
function(zv_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE zv_test_main_gui Qt6::Widgets)
  else()
    target_link_libraries(${name} PRIVATE zv_test_main_core)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    # A CD-database entry on a loopback port nobody serves: no test that reads a disc reaches a public host.
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZV_BUILD_DIR=${CMAKE_BINARY_DIR};ZV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZELVORA_CDDB_SITE=127.0.0.1 cddbp 9 - N000.00 W000.00 No database"
    # A job outliving its window ends the process with code 0: that must not pass as a test run.
    FAIL_REGULAR_EXPRESSION "jobs still running at the close; the process ends now")
endfunction()

# zv_bench(NAME SOURCES ... LIBS ...): a Google Benchmark binary, built only by `make bench`.
function(zv_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  add_dependencies(benches ${name})
endfunction()
