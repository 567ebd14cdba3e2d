# Containers: 1,000 against 10,000 records inserted, walked and repainted,
# beside a plain QTreeView over a model of the same rows.
add_executable(bench_container ${CMAKE_CURRENT_LIST_DIR}/bench_container.cpp)
target_link_libraries(bench_container PRIVATE zarvel_pmtest Qt6::Widgets benchmark::benchmark)
