# The zk trace command on a picture made with the ffmpeg CLI.
if(TARGET zk_tool)
  add_test(NAME trace.trace_command
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/trace/trace_command.sh $<TARGET_FILE:zk_tool>
            ${ZK_FFMPEG_CLI} ${ZK_FIXTURE_DIR}/trace-command)
  set_tests_properties(trace.trace_command PROPERTIES LABELS trace)
endif()
