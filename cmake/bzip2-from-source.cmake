# libbz2 for the Windows build, compiled from Debian's bzip2 source package
# (fetched by scripts/fetch-bzip2-source.sh, never committed).
#
# Defines the static library extractor_bz2. BZ_NO_STDIO leaves out the FILE
# based part of the library; the program then supplies bz_internal_error, which
# the library calls when one of its internal consistency checks fails.

set(BZIP2_SOURCE_DIR "${PROJECT_SOURCE_DIR}/third_party/bzip2" CACHE PATH
    "Unpacked bzip2 source (scripts/fetch-bzip2-source.sh DIR)")

set(_bzip2_fetch_script "${PROJECT_SOURCE_DIR}/scripts/fetch-bzip2-source.sh")
if(NOT EXISTS "${BZIP2_SOURCE_DIR}/bzlib.h")
  message(STATUS "bzip2 source not found in ${BZIP2_SOURCE_DIR}; fetching it")
  execute_process(
    COMMAND "${_bzip2_fetch_script}" "${BZIP2_SOURCE_DIR}"
    RESULT_VARIABLE _bzip2_fetch_result)
  if(NOT _bzip2_fetch_result EQUAL 0 OR NOT EXISTS "${BZIP2_SOURCE_DIR}/bzlib.h")
    message(FATAL_ERROR
      "No bzip2 source in ${BZIP2_SOURCE_DIR}. Run\n"
      "  scripts/setup-debian.sh   (once per machine: deb-src entries)\n"
      "  scripts/fetch-bzip2-source.sh ${BZIP2_SOURCE_DIR}\n"
      "or point -DBZIP2_SOURCE_DIR at an unpacked bzip2 source.")
  endif()
endif()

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
