# Cross build for 32-bit Windows with the mingw-w64 i686 toolchain.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
#
# Programs built here run under wine: add_test() and add_custom_command() on an
# executable target go through scripts/wine-run.sh, which keeps its own wine
# prefix inside the build directory and runs without a display or prompts.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_TRIPLET i686-w64-mingw32)

# The posix thread model: GoogleTest on Windows needs std::mutex and
# std::condition_variable, which GCC 12's win32 model lacks. Linked with
# -static, its winpthread support is part of the executable, not a DLL.
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# Headers and libraries come from the cross sysroot only; build tools from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs run under wine, with a prefix of this build tree.
get_filename_component(EXTRACTOR_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${EXTRACTOR_WINE_RUN};--prefix;${CMAKE_BINARY_DIR}/wine-prefix")
