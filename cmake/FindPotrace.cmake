# Finds the potrace tracing library (it ships no CMake or pkg-config file) and
# defines the imported target Potrace::Potrace.
#
#   Potrace_FOUND, Potrace_INCLUDE_DIR, Potrace_LIBRARY
find_path(Potrace_INCLUDE_DIR potracelib.h)
find_library(Potrace_LIBRARY potrace)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Potrace REQUIRED_VARS Potrace_LIBRARY Potrace_INCLUDE_DIR)

if(Potrace_FOUND AND NOT TARGET Potrace::Potrace)
  add_library(Potrace::Potrace UNKNOWN IMPORTED)
  set_target_properties(Potrace::Potrace PROPERTIES
    IMPORTED_LOCATION "${Potrace_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Potrace_INCLUDE_DIR}")
endif()
mark_as_advanced(Potrace_INCLUDE_DIR Potrace_LIBRARY)
