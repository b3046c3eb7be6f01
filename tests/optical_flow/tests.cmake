# `zk flow` end to end: pictures in, .flo and colour wheel out.
zk_command_test(optical_flow flow ${ZK_FFMPEG_CLI} ${ZK_FFPROBE_CLI}
                ${CMAKE_CURRENT_BINARY_DIR}/flow-command)
# `zk retime` end to end: slow motion, frame rate, span, sound and refusals.
zk_command_test(optical_flow retime ${ZK_FFMPEG_CLI} ${ZK_FFPROBE_CLI}
                ${CMAKE_CURRENT_BINARY_DIR}/retime-command)
