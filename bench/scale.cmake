# Many links end to end: the real program and tools with 1,000 and 10,000
# stored links against as many synced process starts, the idle tick and
# the program's RSS.
add_executable(bench_append ${CMAKE_CURRENT_LIST_DIR}/bench_append.cpp)
set_target_properties(bench_append PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_executable(bench_scale ${CMAKE_CURRENT_LIST_DIR}/bench_scale.cpp)
target_link_libraries(bench_scale PRIVATE zarvel_core)
target_compile_definitions(bench_scale PRIVATE ZARVEL_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_scale bench_append zarvel tvmount tvumount tvlink tvulink mediactl)
