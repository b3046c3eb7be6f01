# The effect descriptions are read with a JSON parser, as a host would.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(zk_audio_effects_tests PRIVATE nlohmann_json::nlohmann_json)

# `zk fx` end to end (needs the ffmpeg CLI).
if(ZK_FFMPEG_CLI)
  zk_command_test(audio_effects fx ${ZK_FFMPEG_CLI} ${ZK_FIXTURE_DIR})
endif()
