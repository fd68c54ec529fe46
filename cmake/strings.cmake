# The program's strings from one list, resources/strings.txt, into the build's
# generated/ folder:
#   string_ids.h     an IDS_ name for each id, for the code and the resource script
#   string_table.rc  the Windows STRINGTABLE, and a STRING_ name for each text
#                    (resources/extractor.rc includes it)
#   app_strings.inc  the table compiled into the programs without resources
# Written at configure time, and only when they change; editing the list makes
# the build configure again.
function(extractor_generate_strings)
  set(list ${PROJECT_SOURCE_DIR}/resources/strings.txt)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines)
  set(ids "// Written by the build from resources/strings.txt.\n")
  set(rc "// Written by the build from resources/strings.txt.\n")
  set(table "// Written by the build from resources/strings.txt.\n")
  set(stringtable "STRINGTABLE\nBEGIN\n")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9]+) (IDS_[A-Z_]+) (.+)$")
      message(FATAL_ERROR "resources/strings.txt: not an id, a name and a text: ${line}")
    endif()
    set(id ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(text "${CMAKE_MATCH_3}")
    # C escapes a quote with a backslash; the resource compiler doubles it.
    # Both read \n as a line break.
    string(REPLACE "\"" "\\\"" cText "${text}")
    string(REPLACE "\"" "\"\"" rcText "${text}")
    string(APPEND ids "#define ${name} ${id}\n")
    string(APPEND rc "#define STRING_${name} \"${rcText}\"\n")
    string(APPEND stringtable "  ${name} STRING_${name}\n")
    string(APPEND table "{${name}, \"${cText}\"},\n")
  endforeach()
  string(APPEND stringtable "END\n")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/string_ids.h CONTENT "${ids}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/string_table.rc CONTENT "${rc}\n${stringtable}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/app_strings.inc CONTENT "${table}")
endfunction()
