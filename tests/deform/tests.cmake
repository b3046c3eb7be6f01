# The zk deform command on a generated grid and a small OBJ file.
if(TARGET zk_tool)
  add_test(NAME deform.deform_command
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/deform/deform_command.sh $<TARGET_FILE:zk_tool>
            ${ZK_FIXTURE_DIR}/deform-command)
  set_tests_properties(deform.deform_command PROPERTIES LABELS deform)
endif()
