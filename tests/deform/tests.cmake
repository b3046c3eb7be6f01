# `zk deform` on a generated grid and a small OBJ file.
zk_command_test(deform deform ${ZK_FIXTURE_DIR}/deform-command)
