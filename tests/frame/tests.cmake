# Only zk_* symbols leave the shared library, and a host builds against the
# installed package (pkg-config and find_package).
add_test(NAME frame.exported_symbols
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frame/exported_symbols.sh $<TARGET_FILE:zk>
          ${PROJECT_SOURCE_DIR}/include/zk.h)
add_test(NAME frame.installed_package
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frame/installed_package.sh ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/install-check "${ZK_SANITIZE}")
set_tests_properties(frame.exported_symbols frame.installed_package PROPERTIES LABELS frame)
# The header's typed handles: a C and a C++ host built both ways, a wrong
# handle kind refused only with ZK_TYPED_HANDLES; and every export's note in
# the header's format.
add_test(NAME frame.handle_kinds
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frame/handle_kinds.sh ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER}
          ${PROJECT_SOURCE_DIR}/include $<TARGET_FILE:zk> ${CMAKE_CURRENT_BINARY_DIR}/handle-kinds
          "${ZK_SANITIZE}")
add_test(NAME frame.header_notes
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frame/header_notes.py ${PROJECT_SOURCE_DIR}/include/zk.h)
set_tests_properties(frame.handle_kinds frame.header_notes PROPERTIES LABELS frame)
# The version test compares the header with the package files; the build
# information is read with nlohmann-json.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(zk_frame_tests PRIVATE nlohmann_json::nlohmann_json)
target_compile_definitions(zk_frame_tests PRIVATE
  ZK_PACKAGE_VERSION="${PROJECT_VERSION}"
  ZK_PKG_CONFIG_FILE="${PROJECT_BINARY_DIR}/zk.pc"
  ZK_CMAKE_VERSION_FILE="${PROJECT_BINARY_DIR}/zkConfigVersion.cmake")
