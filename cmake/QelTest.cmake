# qel_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest program and registers each of its tests with CTest.
if(CMAKE_CROSSCOMPILING AND WIN32)
  add_subdirectory(${CMAKE_SOURCE_DIR}/cmake/googletest ${CMAKE_BINARY_DIR}/googletest)
  # The tests are listed when CTest runs, inside the Wine session scripts/test-windows.sh prepares,
  # not at build time (which has no Wine prefix).
  set(QEL_GTEST_DISCOVERY DISCOVERY_MODE PRE_TEST)
else()
  find_package(GTest REQUIRED)
  set(QEL_GTEST_DISCOVERY "")
endif()
include(GoogleTest)

#
# The programs whose code under test runs on more than one thread (the message hook, the device
# simulator's threads beside the serial layer) carry the label "threads": a ThreadSanitizer build
# (QEL_TSAN) builds and runs only those.
set(QEL_THREADED_TEST_PROGRAMS runtime_tests qel_serial_tests qel_readers_tests devsim_tests tapwire_core_tests)

function(qel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(labels "")
  if(name IN_LIST QEL_THREADED_TEST_PROGRAMS)
    set(labels threads)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  gtest_discover_tests(${name} ${QEL_GTEST_DISCOVERY} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS "${labels}")
endfunction()
