# The zk tool's export and spectrum commands end to end.
if(TARGET zk_tool)
  add_test(NAME media.export_spectrum_tools
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/media/export_spectrum_tools.sh $<TARGET_FILE:zk_tool>
            ${CMAKE_CURRENT_BINARY_DIR}/tool-work)
  set_tests_properties(media.export_spectrum_tools PROPERTIES LABELS media
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/media/x265_leaks.supp")
endif()
