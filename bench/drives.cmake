# Drives: the volume-serial probe against a bare statfs of the same path,
# tvlink of 1,000 entries against one ln -s of the same entries, and a
# drive mounted as a union against the plain directory it shows.
add_executable(bench_drives ${CMAKE_CURRENT_LIST_DIR}/bench_drives.cpp)
target_link_libraries(bench_drives PRIVATE zarvel_dos benchmark::benchmark)

add_custom_target(bench_tvlink
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/bench_tvlink.sh ${CMAKE_BINARY_DIR}/bin
  DEPENDS tvmount tvumount tvlink tvulink
  USES_TERMINAL)

add_custom_target(bench_union
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/bench_union.sh ${CMAKE_BINARY_DIR}/bin
  DEPENDS tvmount tvumount tvlink tvulink tvfsd
  USES_TERMINAL)
