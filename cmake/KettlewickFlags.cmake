# Compiler settings shared by every target of the project.

# Float results are part of the output: no contraction into fused multiply-adds, and on
# 32-bit x86 SSE arithmetic instead of the x87 unit with its excess precision.
add_compile_options(-ffp-contract=off)
if(KW_M32)
    add_compile_options(-m32 -msse2 -mfpmath=sse)
    add_link_options(-m32)
endif()

if(KW_SANITIZE_THREAD)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

if(KW_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Strict warnings, as errors, on the project's own code.
function(kw_strict_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual -Wnon-virtual-dtor
        -Wimplicit-fallthrough -Wformat=2 -Wno-format-nonliteral -Wundef -Werror
        # GCC 12 reports false overlaps inside std::string concatenation (clang has no
        # such warning and rejects the option).
        $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

function(kw_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    kw_strict_warnings(${name})
endfunction()
