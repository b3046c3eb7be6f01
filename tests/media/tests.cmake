# `zk index` and `zk thumbs` end to end on clips the scripts make.
zk_command_test(media index ${ZK_FFMPEG_CLI} ${CMAKE_CURRENT_BINARY_DIR}/index-command)
zk_command_test(media thumbs ${ZK_FFMPEG_CLI} ${CMAKE_CURRENT_BINARY_DIR}/thumbs-command)
