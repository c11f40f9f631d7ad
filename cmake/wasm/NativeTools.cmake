# The native programs the tests of the WebAssembly build compare with (kettlewick-stats,
# kwgen, kettlewick), built in the default preset's folder when they are missing or out of
# date, so that `cmake --workflow --preset wasm` also runs on a fresh clone.
#
#   cmake -DSOURCE=<source dir> -DNATIVE=<native build dir> -P NativeTools.cmake
if(NOT EXISTS "${NATIVE}/CMakeCache.txt")
    execute_process(COMMAND ${CMAKE_COMMAND} --preset default WORKING_DIRECTORY "${SOURCE}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "configuring the default preset failed")
    endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${NATIVE}" --target kettlewick kettlewick-stats kwgen -j2
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building kettlewick, kettlewick-stats and kwgen in ${NATIVE} failed")
endif()
