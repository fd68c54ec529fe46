# libbz2 for the Windows build, compiled from Debian's bzip2 source package
# (fetched by scripts/fetch-debian-source.sh, never committed).
#
# Defines the static library extractor_bz2. BZ_NO_STDIO leaves out the FILE
# based part of the library; the program then supplies bz_internal_error, which
# the library calls when one of its internal consistency checks fails.

set(BZIP2_SOURCE_DIR "${PROJECT_SOURCE_DIR}/third_party/bzip2" CACHE PATH
    "Unpacked bzip2 source (scripts/fetch-debian-source.sh bzip2 bzlib.h DIR)")

include(${PROJECT_SOURCE_DIR}/cmake/debian-source.cmake)
debian_source(bzip2 bzlib.h "${BZIP2_SOURCE_DIR}")

add_library(extractor_bz2 STATIC
  ${BZIP2_SOURCE_DIR}/blocksort.c
  ${BZIP2_SOURCE_DIR}/huffman.c
  ${BZIP2_SOURCE_DIR}/crctable.c
  ${BZIP2_SOURCE_DIR}/randtable.c
  ${BZIP2_SOURCE_DIR}/compress.c
  ${BZIP2_SOURCE_DIR}/decompress.c
  ${BZIP2_SOURCE_DIR}/bzlib.c
)
# Users see the same declarations as the library: no FILE based functions.
# (On Windows bzlib.h includes <windows.h> and declares the functions WINAPI.)
target_compile_definitions(extractor_bz2 PUBLIC BZ_NO_STDIO)
target_include_directories(extractor_bz2 SYSTEM PUBLIC ${BZIP2_SOURCE_DIR})
# Third-party code: build it as it is, without our warning flags' noise.
target_compile_options(extractor_bz2 PRIVATE -w)
