# Debian source packages that parts of the Windows build compile themselves
# (libbz2, and Google Benchmark for the benchmark), fetched by
# scripts/fetch-debian-source.sh and never committed.
#
# debian_source(PACKAGE MARKER DIR): makes sure the unpacked source of
# PACKAGE is in DIR, which holds the file MARKER once it is, fetching it on
# the first configure.
function(debian_source package marker dir)
  if(EXISTS "${dir}/${marker}")
    return()
  endif()
  message(STATUS "${package} source not found in ${dir}; fetching it")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-debian-source.sh" ${package} ${marker} "${dir}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${dir}/${marker}")
    message(FATAL_ERROR
      "No ${package} source in ${dir}. Run\n"
      "  scripts/setup-debian.sh   (once per machine: deb-src entries)\n"
      "  scripts/fetch-debian-source.sh ${package} ${marker} ${dir}\n"
      "or point the build at an unpacked ${package} source.")
  endif()
endfunction()
