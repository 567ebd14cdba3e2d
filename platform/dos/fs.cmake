# The system directory, the drive map, simulated media, TVFS drives as the
# file-system calls see them, and the file-system calls themselves.
target_sources(zarvel_dos PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/zarvel_home.cpp
  ${CMAKE_CURRENT_LIST_DIR}/homefiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/homewatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cp850_charset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codepage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/codepage_convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os2_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unicode_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drivemap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drivemap_default.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mountinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mounts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/underletters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mount_settle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_id_blkid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_id_udev.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_id_links.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_serial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simmedia.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tvfsdrive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/volume_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dospath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fsinfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fsattach.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devioctl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/findfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/makedir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/openfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pathinfo.cpp
)
# Private: no header of the library names them, so nothing that includes
# one is given their headers.
target_link_libraries(zarvel_dos PRIVATE PkgConfig::BLKID PkgConfig::UDEV)
# Normalization and case folding of UTF-8 names (code page 1208).
target_link_libraries(zarvel_dos PRIVATE PkgConfig::ICU)
