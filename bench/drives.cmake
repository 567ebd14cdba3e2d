# Drives: the volume-serial probe against a bare statfs of the same path,
# tvlink of 1,000 entries against one ln -s of the same entries, and a
# drive mounted as a union against the plain directory it shows (and
# against a FUSE file system that does nothing).
add_executable(bench_drives ${CMAKE_CURRENT_LIST_DIR}/bench_drives.cpp)
target_link_libraries(bench_drives PRIVATE zarvel_dos benchmark::benchmark)

add_custom_target(bench_tvlink
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/bench_tvlink.sh ${CMAKE_BINARY_DIR}/bin
  DEPENDS tvmount tvumount tvlink tvulink
  USES_TERMINAL)

# The union's floor: a FUSE file system that does nothing.
add_executable(bench_fuse_null ${CMAKE_CURRENT_LIST_DIR}/bench_fuse_null.c)
target_link_libraries(bench_fuse_null PRIVATE PkgConfig::FUSE3)
set_target_properties(bench_fuse_null PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

add_custom_target(bench_union
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/bench_union.sh ${CMAKE_BINARY_DIR}/bin
  DEPENDS tvmount tvumount tvlink tvulink tvfsd bench_fuse_null
  USES_TERMINAL)
