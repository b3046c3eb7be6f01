# The zk flow command end to end: pictures in, .flo and colour wheel out.
if(ZK_BUILD_TOOL)
  add_test(NAME optical_flow.flow_command
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/optical_flow/flow_command.sh $<TARGET_FILE:zk_tool>
            ${ZK_FFMPEG_CLI} ${ZK_FFPROBE_CLI}
            ${CMAKE_CURRENT_BINARY_DIR}/flow-command)
  set_tests_properties(optical_flow.flow_command PROPERTIES LABELS optical_flow)
endif()
