# The tool's own helpers (tools/common/, the zk_tool_common library), one
# unit at a time.
target_link_libraries(zk_tool_common_tests PRIVATE zk_tool_common)
