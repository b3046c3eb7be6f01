# The zk tool's lut command on a small table made at test time.
if(ZK_BUILD_TOOL)
  add_test(NAME lut.lut_command
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/lut/lut_command.sh $<TARGET_FILE:zk_tool> ${ZK_FFMPEG_CLI}
            ${ZK_FIXTURE_DIR}/lut-command)
  set_tests_properties(lut.lut_command PROPERTIES LABELS lut)
endif()
