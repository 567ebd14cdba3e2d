# One tvlink and one tvulink run into a new directory on a drive of 10
# links against one on a drive of 10,000, and the floor of a run: a process
# that starts, appends one line and syncs it.
add_executable(bench_floor ${CMAKE_CURRENT_LIST_DIR}/bench_floor.c)
if(ZARVEL_SANITIZE STREQUAL "")
  # Linked as the commands are, so that both start alike.
  target_link_options(bench_floor PRIVATE -static)
endif()

add_executable(bench_tvlink_scale ${CMAKE_CURRENT_LIST_DIR}/bench_tvlink_scale.cpp)
target_compile_definitions(bench_tvlink_scale PRIVATE
  ZARVEL_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}"
  ZARVEL_BENCH_FLOOR="$<TARGET_FILE:bench_floor>")
target_link_libraries(bench_tvlink_scale PRIVATE zarvel_tvfs)
add_dependencies(bench_tvlink_scale bench_floor tvmount tvumount tvlink tvulink tvfsd)
