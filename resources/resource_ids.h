// Symbolic ids of the dialog templates, controls and strings, shared by the
// resource script and the code.
#ifndef EXTRACTOR_RESOURCE_IDS_H
#define EXTRACTOR_RESOURCE_IDS_H

// Dialog templates
#define IDD_PROGRESS 101
#define IDD_OVERWRITE 102
#define IDD_PASSWORD 103
#define IDD_SUMMARY_TORVANE 104
#define IDD_SUMMARY_PELLMOOR 105
#define IDD_DESCRIPTION 106

// Controls
#define IDC_PROGRESS_BAR 1000
#define IDC_PROGRESS_STATUS 1001
#define IDC_OVERWRITE_REPLACE 1002
#define IDC_OVERWRITE_SKIP_ALL 1003
#define IDC_OVERWRITE_TEXT 1004
#define IDC_OVERWRITE_REPLACE_ALL 5
#define IDC_OVERWRITE_SKIP 4
#define IDC_PASSWORD_EDIT 1005
#define IDC_PASSWORD_TOGGLE 1006
#define IDC_PASSWORD_LABEL 1007
#define IDC_SUMMARY_DIRECTORIES 1008
#define IDC_SUMMARY_FILES 1009
#define IDC_SUMMARY_KILOBYTES 1010
#define IDC_SUMMARY_WEB_SITE 1011
#define IDC_DESCRIPTION_TEXT 1012

// Strings: written by the build from resources/strings.txt.
#include "string_ids.h"

#endif
