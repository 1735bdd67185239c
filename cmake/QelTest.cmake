# qel_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# Builds one GoogleTest program and registers each of its tests with CTest.
if(CMAKE_CROSSCOMPILING AND WIN32)
  add_subdirectory(${CMAKE_SOURCE_DIR}/cmake/googletest ${CMAKE_BINARY_DIR}/googletest)
  # Under Wine each test program runs whole, as one CTest test: a Wine process start costs tenths
  # of a second and, now and then under load, fails before the program runs at all; one start per
  # program instead of one per test. The programs that make windows on the shared X server take
  # turns (a window brought to the front by one would take the keyboard focus of another).
  set(QEL_WHOLE_PROGRAM_TESTS ON)
  set(QEL_DESKTOP_TEST_PROGRAMS qel_desktop_tests qel_launch_tests qel_media_tests tapwire_keyboard_tests)
else()
  find_package(GTest REQUIRED)
  set(QEL_WHOLE_PROGRAM_TESTS OFF)
endif()
include(GoogleTest)

#
# The programs whose code under test runs on more than one thread (the message hook, the device
# simulator's threads beside the serial layer, the headless program's service loop beside its
# reading thread) carry the label "threads": a ThreadSanitizer build (QEL_TSAN) builds and runs
# only those.
set(QEL_THREADED_TEST_PROGRAMS runtime_tests qel_serial_tests qel_readers_tests qel_usb_tests qel_formula_tests
    devsim_tests tapwire_core_tests tapwire_headless_tests)

function(qel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(labels "")
  if(name IN_LIST QEL_THREADED_TEST_PROGRAMS)
    set(labels threads)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(QEL_WHOLE_PROGRAM_TESTS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS "${labels}")
    if(name IN_LIST QEL_DESKTOP_TEST_PROGRAMS)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS "${labels}")
  endif()
endfunction()
