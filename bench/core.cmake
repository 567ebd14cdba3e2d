add_executable(bench_monitor ${CMAKE_CURRENT_SOURCE_DIR}/bench_monitor.cpp)
target_link_libraries(bench_monitor PRIVATE zarvel_core benchmark::benchmark)
target_compile_definitions(bench_monitor PRIVATE ZARVEL_BENCH_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_monitor tvmount tvumount tvlink tvulink)
