# Errors, system information, semaphores, timers (with the media watch that
# makes them fire early), threads, program start.
target_sources(zarvel_dos PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/beep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/datetime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/event_sem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/harderror.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mutex_sem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sem_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sleep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spawn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spawn_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sysinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_ids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/threads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/timers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mediawatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drivesnapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/udevwatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_runs.cpp
)
target_link_libraries(zarvel_dos PRIVATE PkgConfig::UDEV)
