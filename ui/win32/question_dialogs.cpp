// The modal dialogs of a run besides the password: the description before
// the key is asked for, the overwrite prompt, and the summary at the end.
// Each runs from its template with no owner window; its procedure acts on
// WM_INITDIALOG and on WM_COMMAND by control id alone.
#include <windows.h>

#include <cstring>

#include "ui/title.h"
#include "platform/win32/system_libraries.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/summary_texts.h"
#include "ui/ui.h"
#include "ui/win32/ui_win32.h"

namespace {

// --- description -------------------------------------------------------------

INT_PTR CALLBACK DescriptionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_DESCRIPTION_TEXT, reinterpret_cast<const char*>(lParam));
    SetForegroundWindow(dialog);
    return TRUE;  // the focus goes to Decrypt
  }
  if (message == WM_COMMAND) {
    WORD id = LOWORD(wParam);
    if (id > 0 && id <= IDCANCEL) EndDialog(dialog, id);  // Decrypt, Cancel (and Esc, close box)
  }
  return FALSE;
}

// --- overwrite prompt ----------------------------------------------------------

// The bare file name, as the prompt names it.
constexpr uint32_t OverwriteNameSize = 260;

INT_PTR CALLBACK OverwriteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowTextA(dialog, ExtractorTitle);
    char format[60];
    LoadAppString(IDS_FILE_EXISTS, format, sizeof format);
    // A format of at most 59 characters with one name of at most 259 fits.
    char text[320];
    wsprintfA(text, format, reinterpret_cast<const char*>(lParam));
    SetDlgItemTextA(dialog, IDC_OVERWRITE_TEXT, text);
    ShowWindow(dialog, SW_SHOW);
    return TRUE;  // the focus goes to Replace
  }
  if (message == WM_COMMAND) {
    WORD id = LOWORD(wParam);
    switch (id) {
      case IDC_OVERWRITE_REPLACE:
      case IDC_OVERWRITE_REPLACE_ALL:
      case IDC_OVERWRITE_SKIP:
      case IDC_OVERWRITE_SKIP_ALL:
      case IDCANCEL:  // also Esc and the close box
        EndDialog(dialog, id);
        break;
    }
  }
  return FALSE;
}

// --- summary --------------------------------------------------------------------

// The library and function that open a web address in the user's browser.
const char HyperlinkLibrary[] = "urlmon.dll";
const char HyperlinkFunction[] = "HlinkNavigateString";
using HlinkNavigateStringFunction = HRESULT(WINAPI*)(void* unknown, const WCHAR* target);

// The maker's web site, as the function takes it.
const WCHAR WebSiteAddressWide[] = L"" TORVANE_WEB_SITE;

struct SummaryValues {
  uint32_t directories;
  uint32_t files;
  uint32_t kilobytes;
  bool webSiteAvailable;
};

void SetCount(HWND dialog, int control, uint32_t value) {
  char text[40];
  wsprintfA(text, "%lu", static_cast<unsigned long>(value));
  SetDlgItemTextA(dialog, control, text);
}

INT_PTR CALLBACK SummaryDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const SummaryValues* values = reinterpret_cast<const SummaryValues*>(lParam);
    SetCount(dialog, IDC_SUMMARY_DIRECTORIES, values->directories);
    SetCount(dialog, IDC_SUMMARY_FILES, values->files);
    SetCount(dialog, IDC_SUMMARY_KILOBYTES, values->kilobytes);
    // The Pellmoor form has no Web site button; there is nothing to disable.
    HWND webSite = GetDlgItem(dialog, IDC_SUMMARY_WEB_SITE);
    if (!values->webSiteAvailable && webSite != nullptr) EnableWindow(webSite, FALSE);
    SetForegroundWindow(dialog);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    // Only OK (or Enter) and Web site end it: Esc and the close box do not.
    WORD id = LOWORD(wParam);
    if (id == IDOK || id == IDC_SUMMARY_WEB_SITE) EndDialog(dialog, id);
  }
  return FALSE;
}

// A dialog that cannot be created (DialogBoxParamA gives -1) ends the run
// with the system's text; it is never taken for an answer.
INT_PTR CheckedDialogResult(INT_PTR result) {
  if (result == -1) UiFail("", true);
  return result;
}

}  // namespace

bool UiDescriptionDialog(const char* text) {
  INT_PTR result = CheckedDialogResult(DialogBoxParamA(UiInstance(), MAKEINTRESOURCEA(IDD_DESCRIPTION), nullptr,
                                                       DescriptionDialogProc, reinterpret_cast<LPARAM>(text)));
  return result == IDOK;
}

// The dialog names the bare file, as its template has it; its buttons are
// the answers, Replace the default.
OverwriteAnswer UiOverwriteDialog(const OverwriteQuestion& question) {
  const char* name = question.name;
  char bareName[OverwriteNameSize];
  size_t length = std::strlen(name);
  if (length >= sizeof bareName) length = sizeof bareName - 1;
  std::memcpy(bareName, name, length);
  bareName[length] = '\0';
  switch (CheckedDialogResult(DialogBoxParamA(UiInstance(), MAKEINTRESOURCEA(IDD_OVERWRITE), nullptr,
                                              OverwriteDialogProc, reinterpret_cast<LPARAM>(bareName)))) {
    case IDC_OVERWRITE_REPLACE: return OverwriteAnswer::Replace;
    case IDC_OVERWRITE_REPLACE_ALL: return OverwriteAnswer::ReplaceAll;
    case IDC_OVERWRITE_SKIP: return OverwriteAnswer::Skip;
    case IDC_OVERWRITE_SKIP_ALL: return OverwriteAnswer::SkipAll;
    case IDCANCEL: return OverwriteAnswer::Cancel;
    default: return OverwriteAnswer::NotShown;
  }
}

void UiSummaryDialog(bool torvane, uint32_t directories, uint32_t files, uint32_t kilobytes) {
  // Loaded for the time of the summary; without it the Web site button is
  // disabled.
  HMODULE hyperlinks = LoadSystemLibrary(HyperlinkLibrary);
  SummaryValues values = {directories, files, kilobytes, hyperlinks != nullptr};
  // A summary that cannot be shown is no failure: every file is there, and
  // the run ends as it would have after it.
  INT_PTR result = DialogBoxParamA(UiInstance(), MAKEINTRESOURCEA(torvane ? IDD_SUMMARY_TORVANE : IDD_SUMMARY_PELLMOOR),
                                   nullptr, SummaryDialogProc, reinterpret_cast<LPARAM>(&values));
  if (result == IDC_SUMMARY_WEB_SITE) {
    auto navigate = reinterpret_cast<HlinkNavigateStringFunction>(
        reinterpret_cast<void*>(GetProcAddress(hyperlinks, HyperlinkFunction)));
    if (navigate == nullptr) {
      UiFail("Can't link to the Web site.", true);
      return;  // the library stays loaded: the run ends now
    }
    navigate(nullptr, WebSiteAddressWide);  // a failed navigation is not reported
  }
  if (hyperlinks != nullptr) FreeLibrary(hyperlinks);
}
