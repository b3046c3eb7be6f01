# `zk track` end to end: a clip whose texture slides by a known amount per
# frame, tracked frame to frame, with the CSV and overlay pictures checked.
zk_command_test(tracking track ${ZK_FFMPEG_CLI} ${CMAKE_CURRENT_BINARY_DIR}/track-command)
