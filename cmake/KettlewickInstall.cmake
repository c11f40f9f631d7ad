# What `cmake --install` puts under the prefix, in two components:
#   programs  kettlewick, kettlewick32 (when built), kettlewick-stats, their manual pages
#             and the schema of kettlewick-stats' JSON
#   dev       include/kettlewick.h, libkettlewick.a, the CMake package `kettlewick`
#             (imported target kettlewick::engine) and kettlewick.pc
# cmake/KettlewickPackaging.cmake turns each component into one Debian package.

# Debian's multiarch library folder under any prefix, not only /usr, so that a package
# and an install into a scratch prefix have the same layout.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_LIBRARY_ARCHITECTURE)
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
        "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Folders made by the install are 0755 whatever the umask (a package's must be).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Manual pages are installed compressed, as Debian wants them (gzip -9n: no name, no
# time stamp, so the same page gives the same bytes). Made at configure time so that an
# install works after building any set of targets; editing a page configures again.
set(KW_GZIP_DIR ${PROJECT_BINARY_DIR}/gzipped)
#   kw_gzip(source out [name]): out is the path of the compressed file (name.gz).
function(kw_gzip source out)
    get_filename_component(name ${source} NAME)
    if(ARGC GREATER 2)
        set(name ${ARGV2})
    endif()
    set(target ${KW_GZIP_DIR}/${name}.gz)
    file(MAKE_DIRECTORY ${KW_GZIP_DIR})
    execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${source} failed")
    endif()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    set(${out} ${target} PARENT_SCOPE)
endfunction()

# --- programs ---------------------------------------------------------------------------
foreach(program kettlewick kettlewick-stats)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
        kw_gzip(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 page)
        install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
    endif()
endforeach()
if(KW_KETTLEWICK32_PATH)
    install(PROGRAMS ${KW_KETTLEWICK32_PATH} DESTINATION ${CMAKE_INSTALL_BINDIR}
            COMPONENT programs)
    # Built by the nested build, so not a target here: strip it the way install(TARGETS)
    # strips the others (`cmake --install --strip`, cpack).
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_STRIP}\"
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kettlewick32\")
        endif()" COMPONENT programs)
    # docs/man/kettlewick32.1 only sources kettlewick.1; installed, it is a symbolic link
    # to that page, as Debian prefers to `.so`.
    file(CREATE_LINK kettlewick.1.gz ${KW_GZIP_DIR}/kettlewick32.1.gz SYMBOLIC)
    install(FILES ${KW_GZIP_DIR}/kettlewick32.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT programs)
endif()
if(TARGET kettlewick-stats)
    install(FILES docs/kettlewick-stats.schema.json DESTINATION ${CMAKE_INSTALL_DOCDIR}
            COMPONENT programs)
endif()

# --- dev: the engine as one static library ----------------------------------------------
# The engine is several static libraries inside the build (one per layer); users get one
# archive of all their objects, and the one public header, which includes nothing of
# src/. The objects are position-independent so that the archive can also go into a
# shared object (a Python extension module links it), and their symbols are hidden: such
# a module exports nothing of the engine, and the programs' code is as fast as without
# -fPIC (no interposable calls).
set(KW_ENGINE_LIBRARIES kettlewick_engine kw_report kw_stats kw_match kw_client kw_msg kw_common)
# The writers, the batch layer and the archive are not installed, but a Python module may
# link them too.
set(KW_PIC_LIBRARIES ${KW_ENGINE_LIBRARIES})
foreach(library IN ITEMS kettlewick_summary kettlewick_batch kettlewick_store kettlewick_writers)
    if(TARGET ${library})
        list(APPEND KW_PIC_LIBRARIES ${library})
    endif()
endforeach()
set_target_properties(${KW_PIC_LIBRARIES} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
set(objects "")
foreach(library IN LISTS KW_ENGINE_LIBRARIES)
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
endforeach()
add_library(kettlewick_library STATIC ${objects})
set_target_properties(kettlewick_library PROPERTIES OUTPUT_NAME kettlewick EXPORT_NAME engine)
target_include_directories(kettlewick_library INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(kettlewick_library INTERFACE cxx_std_17)
# A library built with sanitizers needs them at the link of whatever uses it: the link
# options of this build (cmake/KettlewickFlags.cmake) go to users with the library.
get_directory_property(KW_USER_LINK_OPTIONS DIRECTORY ${PROJECT_SOURCE_DIR} LINK_OPTIONS)
target_link_libraries(kettlewick_library INTERFACE m)
target_link_options(kettlewick_library INTERFACE ${KW_USER_LINK_OPTIONS})

install(TARGETS kettlewick_library EXPORT kettlewickTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
# Stripped as Debian strips static libraries (debug information and the compiler's
# notes out, the archive's time stamps zero); install(TARGETS) strips only programs.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
            --remove-section=.note --enable-deterministic-archives
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:kettlewick_library>\")
    endif()" COMPONENT dev)
install(FILES include/kettlewick.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(KW_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kettlewick)
install(EXPORT kettlewickTargets NAMESPACE kettlewick:: DESTINATION ${KW_CMAKE_PACKAGE_DIR}
        COMPONENT dev)
configure_package_config_file(cmake/kettlewickConfig.cmake.in
    ${PROJECT_BINARY_DIR}/cmake-package/kettlewickConfig.cmake
    INSTALL_DESTINATION ${KW_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake-package/kettlewickConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake-package/kettlewickConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake-package/kettlewickConfigVersion.cmake
        DESTINATION ${KW_CMAKE_PACKAGE_DIR} COMPONENT dev)

# kettlewick.pc names the prefix it is installed under (/usr in the package, the
# --prefix of `cmake --install`), so it is written at install time, straight into place:
# two installs from one build at once write nothing shared.
set(KW_PC_LINK_OPTIONS "")
if(KW_USER_LINK_OPTIONS)
    list(JOIN KW_USER_LINK_OPTIONS " " KW_PC_LINK_OPTIONS)
    string(PREPEND KW_PC_LINK_OPTIONS " ")
endif()
set(KW_PC_PREFIX "@KW_PC_PREFIX@")  # filled in by the install
configure_file(cmake/kettlewick.pc.in ${PROJECT_BINARY_DIR}/cmake-package/kettlewick.pc.in @ONLY)
install(CODE "
    set(kw_pc_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
    message(STATUS \"Installing: \${kw_pc_dir}/kettlewick.pc\")
    if(NOT EXISTS \"\${kw_pc_dir}\")
        file(MAKE_DIRECTORY \"\${kw_pc_dir}\")
        file(CHMOD \"\${kw_pc_dir}\" PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    endif()
    set(KW_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/cmake-package/kettlewick.pc.in\"
                   \"\${kw_pc_dir}/kettlewick.pc\" @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${kw_pc_dir}/kettlewick.pc\")"
    COMPONENT dev)
