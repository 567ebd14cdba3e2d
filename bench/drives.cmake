# Drives: the volume-serial probe against a bare statfs of the same path,
# and tvlink of 1,000 entries against one ln -s of the same entries.
add_executable(bench_drives ${CMAKE_CURRENT_LIST_DIR}/bench_drives.cpp)
target_link_libraries(bench_drives PRIVATE zarvel_dos benchmark::benchmark)

add_custom_target(bench_tvlink
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/bench_tvlink.sh ${CMAKE_BINARY_DIR}/bin
  DEPENDS tvmount tvumount tvlink tvulink
  USES_TERMINAL)
