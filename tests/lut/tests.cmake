# `zk lut` on a small table made at test time.
zk_command_test(lut lut ${ZK_FFMPEG_CLI} ${ZK_FIXTURE_DIR}/lut-command)
