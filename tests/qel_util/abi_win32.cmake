# The C host tests as Windows programs against qel_util.dll (its import library), and the DLL's
# export table against the public headers. Included by tests/CMakeLists.txt in the Windows build.
# The serial host uses the loopback port that scripts/test-windows.sh serves (tests/wine/).
foreach(host abi_c_test abi_serial_win32_test)
  add_executable(qel_${host} ${CMAKE_CURRENT_LIST_DIR}/${host}.c)
  target_link_libraries(qel_${host} PRIVATE qel_util)
  target_include_directories(qel_${host} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()
add_test(NAME qel_abi.c_host_calls COMMAND qel_abi_c_test)
add_test(NAME qel_abi.c_host_serial_on_windows COMMAND qel_abi_serial_win32_test)
add_test(NAME qel_abi.exports_declared
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh $<TARGET_FILE:qel_util>
                 ${CMAKE_SOURCE_DIR}/qel_util/include/qel ${CMAKE_OBJDUMP})
