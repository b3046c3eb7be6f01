# `zk trace` on a picture made with the ffmpeg CLI.
zk_command_test(trace trace ${ZK_FFMPEG_CLI} ${ZK_FIXTURE_DIR}/trace-command)
