# `zk spectrum` end to end: the peak of a tone and the plot.
zk_command_test(spectrum spectrum ${ZK_FFMPEG_CLI} ${CMAKE_CURRENT_BINARY_DIR}/spectrum-command)
