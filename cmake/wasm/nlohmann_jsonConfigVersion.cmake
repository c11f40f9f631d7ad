# The version of the host's nlohmann-json, which cmake/wasm/nlohmann_jsonConfig.cmake uses.
include("${KW_HOST_JSON_CMAKE_DIR}/nlohmann_jsonConfigVersion.cmake")
