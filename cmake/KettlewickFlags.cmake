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

# Hardening, as Debian builds its packages (`DEB_BUILD_MAINT_OPTIONS=hardening=+all
# dpkg-buildflags`, the same for i386): stack protector and stack clash protection,
# control-flow protection on x86, checked libc calls (_FORTIFY_SOURCE), position-independent
# executables, and relocations read-only after start-up (relro, now). Every program gets
# it, kettlewick32 and kw_decode_floor too, so that the floor stays a fair yardstick. The
# checks call nothing outside libc: the programs still link only libc and libm.
# Not in the WebAssembly build, which has none of these. KW_FORTIFY, for the packaging
# test: a generator expression, 1 where the programs are built with _FORTIFY_SOURCE.
set(KW_FORTIFY 0)
if(KW_HARDENING AND NOT EMSCRIPTEN)
    include(CheckCXXCompilerFlag)
    include(CheckPIESupported)
    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
    foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection)
        string(MAKE_C_IDENTIFIER "KW_HAS${flag}" has_flag)
        check_cxx_compiler_flag(${flag} ${has_flag})
        if(${has_flag})
            add_compile_options(${flag})
        endif()
    endforeach()
    # _FORTIFY_SOURCE needs an optimised build (glibc warns otherwise, and warnings are
    # errors here); the sanitizers check the same calls themselves and clash with it. A
    # compiler that defines it already (some distributions' do) must not see it twice.
    if(NOT KW_SANITIZE AND NOT KW_SANITIZE_THREAD)
        set(KW_FORTIFY "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
        add_compile_options("$<${KW_FORTIFY}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
    endif()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    check_pie_supported()
    # In the linker flags rather than add_link_options: those go to users of the installed
    # library (cmake/KettlewickInstall.cmake), and these are the programs' own business.
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS " -Wl,-z,relro -Wl,-z,now")
    endforeach()
endif()

# Position-independent code, for the programs (above) and for the Python module, which
# links the engine's and the writers' static libraries into a shared object. Without
# semantic interposition the compiler still inlines across the libraries' global functions,
# so the programs lose nothing next to position-independent executables.
if(NOT EMSCRIPTEN AND (CMAKE_POSITION_INDEPENDENT_CODE OR (KW_BUILD_PYTHON AND NOT KW_M32)))
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    add_compile_options(-fno-semantic-interposition)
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
