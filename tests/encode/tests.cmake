# libx265 keeps a few blocks of every encoder it opens; the leak checker of
# sanitizer builds leaves exactly those alone when the tool exports in HEVC.
if(TEST encode.tool_cases)
  set_tests_properties(encode.tool_cases PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/suppressions/lsan.supp")
endif()
