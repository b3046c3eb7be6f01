# `zk export` end to end. libx265 keeps a few blocks of every encoder it
# opens; the leak checker of sanitizer builds leaves exactly those alone.
if(TARGET zk_tool)
  add_test(NAME encode.export_command
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/encode/export_command.sh $<TARGET_FILE:zk_tool>
            ${CMAKE_CURRENT_BINARY_DIR}/export-command)
  set_tests_properties(encode.export_command PROPERTIES LABELS encode
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/encode/x265_leaks.supp")
endif()
