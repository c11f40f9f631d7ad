# How the tests start kettlewick32 on this machine. Building it never runs 32-bit code,
# but the cross-build checks must: natively where the kernel runs 32-bit x86 programs,
# otherwise through qemu-i386 (Debian's qemu-user), whose SSE arithmetic is exact.
#
# Include it where a 32-bit companion is built. It sets:
#   KW_RUNNER32      cache list prepended to kettlewick32's command line by the tests;
#                    empty when the program starts natively
#   KW_RUNNER32_HOW  one sentence on how it starts, or why it cannot, for the configure
#                    log and the tests' failure messages
# The cache option KW_FORCE_RUNNER32 skips the probe: "native" or "qemu" (the latter
# checks the emulator path on a machine that does run 32-bit programs).

set(KW_FORCE_RUNNER32 "" CACHE STRING
    "How the tests start kettlewick32: empty to probe this machine, 'native' or 'qemu'")
set_property(CACHE KW_FORCE_RUNNER32 PROPERTY STRINGS "" native qemu)
if(NOT KW_FORCE_RUNNER32 MATCHES "^(|native|qemu)$")
    message(FATAL_ERROR "KW_FORCE_RUNNER32 is '${KW_FORCE_RUNNER32}': use an empty value, "
                        "'native' or 'qemu'")
endif()

set(KW_RUNNER32 "")
set(kw_native32 OFF)
set(kw_problem OFF)
set(kw_why "this machine cannot start 32-bit x86 programs natively")

if(KW_FORCE_RUNNER32 STREQUAL "native")
    set(kw_native32 ON)
    set(KW_RUNNER32_HOW "kettlewick32 runs natively (KW_FORCE_RUNNER32=native)")
elseif(KW_FORCE_RUNNER32 STREQUAL "qemu")
    set(kw_why "KW_FORCE_RUNNER32=qemu")
else()
    # try_run keeps its run result in the cache: probe afresh on every configure, as the
    # toolchain or the kernel may have changed since.
    unset(KW_NATIVE32_PROBE_RUNS CACHE)
    try_run(KW_NATIVE32_PROBE_RUNS kw_probe_builds
        ${CMAKE_BINARY_DIR}/native32_probe ${CMAKE_CURRENT_LIST_DIR}/native32_probe.cpp
        COMPILE_DEFINITIONS -m32
        LINK_OPTIONS -m32)
    if(NOT kw_probe_builds)
        set(kw_problem ON)
        string(CONCAT KW_RUNNER32_HOW "kettlewick32 cannot be built: ${CMAKE_CXX_COMPILER} "
            "-m32 cannot link a program (32-bit toolchain missing): run tools/setup.sh")
    elseif(KW_NATIVE32_PROBE_RUNS EQUAL 0)
        set(kw_native32 ON)
        set(KW_RUNNER32_HOW "kettlewick32 runs natively")
    endif()
endif()

if(NOT kw_native32 AND NOT kw_problem)
    find_program(KW_QEMU_I386 qemu-i386 DOC "User-mode emulator for 32-bit x86 programs")
    if(KW_QEMU_I386)
        # -L /: the emulated program loads the multiarch 32-bit loader and C library of
        # this system.
        set(KW_RUNNER32 ${KW_QEMU_I386} -L /)
        list(JOIN KW_RUNNER32 " " kw_runner_line)
        set(KW_RUNNER32_HOW "kettlewick32 runs through ${kw_runner_line} (${kw_why})")
    elseif(KW_FORCE_RUNNER32 STREQUAL "qemu")
        message(FATAL_ERROR "KW_FORCE_RUNNER32=qemu, but qemu-i386 was not found: "
                            "apt-get install qemu-user")
    else()
        set(kw_problem ON)
        string(CONCAT KW_RUNNER32_HOW "kettlewick32 cannot be started natively and "
            "qemu-i386 was not found: run tools/setup.sh")
    endif()
endif()

set(KW_RUNNER32 "${KW_RUNNER32}" CACHE INTERNAL
    "Command prepended to kettlewick32 by the tests; empty when it starts natively")
if(kw_problem)
    message(WARNING "${KW_RUNNER32_HOW}. The cross-build tests will fail.")
else()
    message(STATUS "${KW_RUNNER32_HOW}")
endif()
