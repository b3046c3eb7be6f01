# The confidence test still reads the tool's region tracking
# (tools/common/region_track.h); no other family's tests link the tool's code.
target_link_libraries(zk_tracking_tests PRIVATE zk_tool_common)
