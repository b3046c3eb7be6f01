# `zk spectrum` end to end: the peak of a tone and the plot.
if(TARGET zk_tool)
  add_test(NAME spectrum.spectrum_command
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/spectrum/spectrum_command.sh $<TARGET_FILE:zk_tool>
            ${CMAKE_CURRENT_BINARY_DIR}/spectrum-command)
  set_tests_properties(spectrum.spectrum_command PROPERTIES LABELS spectrum)
endif()
