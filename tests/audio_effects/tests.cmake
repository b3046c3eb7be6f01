# The effect descriptions are read with a JSON parser, as a host would.
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(zk_audio_effects_tests PRIVATE nlohmann_json::nlohmann_json)
