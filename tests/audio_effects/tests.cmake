# The zk fx command end to end (needs the tool and the ffmpeg CLI).
if(TARGET zk_tool AND ZK_FFMPEG_CLI)
  add_test(NAME audio_effects.fx_command
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/audio_effects/fx_command.sh $<TARGET_FILE:zk_tool>
            ${ZK_FFMPEG_CLI} ${ZK_FIXTURE_DIR})
  set_tests_properties(audio_effects.fx_command PROPERTIES LABELS audio_effects)
endif()
