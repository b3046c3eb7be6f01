# Only zk_* symbols leave the shared library, and a host builds against the
# installed package (pkg-config and find_package).
add_test(NAME frame.exported_symbols
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frame/exported_symbols.sh $<TARGET_FILE:zk>
          ${PROJECT_SOURCE_DIR}/include/zk.h)
add_test(NAME frame.installed_package
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/frame/installed_package.sh ${PROJECT_BINARY_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/install-check "${ZK_SANITIZE}")
set_tests_properties(frame.exported_symbols frame.installed_package PROPERTIES LABELS frame)
