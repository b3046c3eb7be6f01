# `zk track` end to end: a clip whose texture slides by a known amount per
# frame, tracked frame to frame, with the CSV and overlay pictures checked.
if(TARGET zk_tool)
  add_test(NAME tracking.zk_track_cli
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tracking/zk_track_cli.sh $<TARGET_FILE:zk_tool>
            ${ZK_FFMPEG_CLI} ${CMAKE_CURRENT_BINARY_DIR}/zk-track-cli)
  set_tests_properties(tracking.zk_track_cli PROPERTIES LABELS tracking)
endif()
