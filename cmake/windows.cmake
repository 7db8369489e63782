# The Windows build's own settings, read by the top-level CMakeLists.txt when cross-building with
# cmake/mingw-w64.cmake: the player as one file that needs nothing but Windows' own DLLs, and the show linked into it
# by the Linux build's `quaver link`.

set(QUAVER_HOST_BUILD "" CACHE PATH "The Linux build (its quaver and show/kalindor.rar) that links the show into the player")
if(NOT EXISTS ${QUAVER_HOST_BUILD}/quaver OR NOT EXISTS ${QUAVER_HOST_BUILD}/show/kalindor.rar)
    message(FATAL_ERROR "Set QUAVER_HOST_BUILD to a finished Linux build (with quaver and show/kalindor.rar)")
endif()

# The player's main is its own and starts SDL itself: SDL_main.h must not rename it.
set_property(TARGET PkgConfig::SDL2 APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SDL_MAIN_HANDLED)

# The player hands libjpeg's memory requests to its own allocator by defining the library's memory functions
# (src/image/jpeg.cpp), as a shared libjpeg lets a program do. The static library keeps them in one object with
# others it needs from there; the player links a copy in which they give way to the player's.
find_package(JPEG REQUIRED)
set(jpegWithHooks ${PROJECT_BINARY_DIR}/libjpeg-hooks.a)
execute_process(COMMAND ${CMAKE_OBJCOPY} --weaken-symbol=jpeg_get_small --weaken-symbol=jpeg_free_small
                        --weaken-symbol=jpeg_get_large --weaken-symbol=jpeg_free_large ${JPEG_LIBRARY} ${jpegWithHooks}
                COMMAND_ERROR_IS_FATAL ANY)
set_target_properties(JPEG::JPEG PROPERTIES IMPORTED_LOCATION ${jpegWithHooks})

# A program of the Windows subsystem: no console window opens beside the show (the platform joins the console of a
# program that starts it from one).
set(CMAKE_WIN32_EXECUTABLE ON)

# One file that runs: the C and C++ run-times and the threads library are linked in, and the program's debugging
# information stays behind (its symbol table is kept).
add_link_options(-static -Wl,--strip-debug)

# build-windows/kalindor.exe: the bare player with the show's archive appended, the archive build/kalindor carries.
# As in the Linux build, the program is linked beside and copied into place on every build (writing only when it
# changed), since the build knows the bare player's target by the name kalindor.
set(linkedShow ${PROJECT_BINARY_DIR}/show/kalindor.exe)
add_custom_command(
    OUTPUT ${linkedShow}
    COMMAND ${QUAVER_HOST_BUILD}/quaver link $<TARGET_FILE:kalindor> ${QUAVER_HOST_BUILD}/show/kalindor.rar -o ${linkedShow}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows/check-exe $<TARGET_FILE:kalindor> ${linkedShow}
            ${QUAVER_HOST_BUILD}/kalindor-player ${QUAVER_HOST_BUILD}/kalindor
    DEPENDS kalindor ${QUAVER_HOST_BUILD}/quaver ${QUAVER_HOST_BUILD}/show/kalindor.rar ${QUAVER_HOST_BUILD}/kalindor
            ${PROJECT_SOURCE_DIR}/scripts/windows/check-exe
    COMMENT "Linking the show into kalindor.exe"
    VERBATIM)
add_custom_target(show ALL
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${linkedShow} ${PROJECT_BINARY_DIR}/kalindor.exe
    DEPENDS ${linkedShow}
    VERBATIM)
