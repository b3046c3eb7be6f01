# `zk fx` end to end (needs the ffmpeg CLI).
if(ZK_FFMPEG_CLI)
  zk_command_test(audio_effects fx ${ZK_FFMPEG_CLI} ${ZK_FIXTURE_DIR})
endif()
