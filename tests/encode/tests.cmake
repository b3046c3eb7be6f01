# `zk export` end to end. libx265 keeps a few blocks of every encoder it
# opens; the leak checker of sanitizer builds leaves exactly those alone.
zk_command_test(encode export ${ZK_FFMPEG_CLI} ${CMAKE_CURRENT_BINARY_DIR}/export-command)
if(TEST encode.export_command)
  set_tests_properties(encode.export_command PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/suppressions/lsan.supp")
endif()
