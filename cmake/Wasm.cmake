# Settings of the WebAssembly build (the `wasm` preset, Emscripten's toolchain): the engine
# and the writers compiled as they are, for the page of web/ and the JavaScript module of
# bindings/js.

# The engine reports errors by throwing inside a playback and catching at its end: WebAssembly
# exception handling keeps that free of cost while nothing throws (Emscripten's default would
# abort on a throw; its JavaScript-based exceptions slow every call that may unwind).
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

# What the engine uses of C++20 and Emscripten's libc++ 13 lacks (std::bit_cast, to_chars of a float).
add_compile_options(-include ${PROJECT_SOURCE_DIR}/cmake/wasm/libcxx_compat.h)

# Debian's nlohmann-json through a folder of its own (see cmake/wasm/nlohmann_jsonConfig.cmake).
set(KW_HOST_JSON_INCLUDE /usr/include CACHE PATH "Where the host's nlohmann/json.hpp is")
set(KW_HOST_JSON_CMAKE_DIR /usr/share/cmake/nlohmann_json
    CACHE PATH "Where the host's nlohmann_jsonConfigVersion.cmake is")
set(nlohmann_json_DIR ${PROJECT_SOURCE_DIR}/cmake/wasm CACHE PATH "" FORCE)

# Node runs the build scripts and Emscripten's optimiser, which needs Debian's acorn (node-acorn)
find_program(KW_NODE node REQUIRED)
# ... found through NODE_PATH, however the build is started.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
