# `zk track` end to end: a clip whose texture slides by a known amount per
# frame, tracked frame to frame, with the CSV and overlay pictures checked.
if(TARGET zk_tool)
  add_test(NAME tracking.track_command
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tracking/track_command.sh $<TARGET_FILE:zk_tool>
            ${ZK_FFMPEG_CLI} ${CMAKE_CURRENT_BINARY_DIR}/track-command)
  set_tests_properties(tracking.track_command PROPERTIES LABELS tracking)
endif()
