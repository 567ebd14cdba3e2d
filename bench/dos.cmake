# Program start: spawnvp against posix_spawn and waitpid.
add_executable(bench_spawn ${CMAKE_CURRENT_LIST_DIR}/bench_spawn.cpp)
target_link_libraries(bench_spawn PRIVATE zarvel_dos benchmark::benchmark)
