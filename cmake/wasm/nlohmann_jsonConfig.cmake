# nlohmann-json for the WebAssembly build: the header-only library of Debian's package,
# seen through a folder that holds nothing else, so that the build never puts the host's
# /usr/include (glibc's headers) on Emscripten's include path.
if(NOT TARGET nlohmann_json::nlohmann_json)
    set(_kw_json_headers "${CMAKE_BINARY_DIR}/wasm-third-party/include")
    if(NOT EXISTS "${_kw_json_headers}/nlohmann/json.hpp")
        file(MAKE_DIRECTORY "${_kw_json_headers}")
        file(CREATE_LINK "${KW_HOST_JSON_INCLUDE}/nlohmann" "${_kw_json_headers}/nlohmann" SYMBOLIC)
    endif()
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_kw_json_headers}")
endif()
set(nlohmann_json_FOUND TRUE)
