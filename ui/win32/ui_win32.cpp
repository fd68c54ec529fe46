// The Win32 user interface: start-up, the fatal error's message box and the
// key file's Open dialog. The dialogs are in question_dialogs.cpp and
// password_dialog.cpp, the progress window in progress_view.cpp.
#include "ui/win32/ui_win32.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstddef>
#include <cstring>

#include "platform/win32/system_libraries.h"
#include "ui/refusal_list.h"
#include "ui/title.h"
#include "ui/ui.h"

HINSTANCE UiInstance() { return GetModuleHandleA(nullptr); }

// The common controls and the common dialogs are loaded from the system
// folder when first needed, not imported (platform/win32/system_libraries.h).
void UiInitialize() {
  // Registers the common controls' classes: the progress bar is one. Without
  // them the progress window cannot be made, and says so.
  HMODULE controls = LoadSystemLibrary("comctl32.dll");
  // The visual style's drawing (uxtheme) loads msimg32 when it first draws,
  // as a delay load, which not every loader searches as restricted (wine's
  // looks in the program's folder first all the same): loaded from the
  // system folder now, it is found loaded then.
  LoadSystemLibrary("msimg32.dll");
  if (controls == nullptr) return;
  auto initialize = reinterpret_cast<void(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControls")));
  if (initialize != nullptr) initialize();
}

// Error icon, OK only, modal to the task, brought to the front.
constexpr UINT ErrorBoxStyle = MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND;
static_assert(ErrorBoxStyle == 0x12010, "the fatal error's message box style");

void UiShowError(const char* title, const char* text) { MessageBoxA(nullptr, text, title, ErrorBoxStyle); }

// The dialogs have no place for a warning that does not stop the run.
void UiWarning(const char*) {}

// The stub keeps the format's ways: a wrong password ends the run with its
// message, the key's ids are not shown, and a failure to write beside the
// package is told by its message alone.
bool UiWrongPassword() { return false; }
void UiPackageKey(const uint8_t*, const uint8_t*) {}
void UiCannotWriteOutputRoot(const char*, uint32_t) {}

// The stub only extracts: it lists nothing and tells no file by file.
void UiEntryListed(const char*, bool, uint64_t, uint64_t, uint64_t, uint32_t) {}
void UiFileDone(const char*) {}

namespace {

// The refusals of the run (ui/refusal_list.h).
RefusalList Refusals;

}  // namespace

void UiNotExtracted(const char* refusal) { AddToRefusalList(&Refusals, refusal); }

// The stub does not salvage.
void UiSalvageSummary(uint32_t, uint32_t, uint32_t, uint64_t) {}

void UiReportRefusals() {
  const char* text = RefusalListText(&Refusals);
  if (text != nullptr) MessageBoxA(nullptr, text, ExtractorTitle, MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND);
}

namespace {

// Key files first, then everything; the list ends with an empty pair.
const char KeyFileFilter[] = "Key files\0*.kf\0All files\0*.*\0";

constexpr DWORD KeyFileDialogFlags = OFN_EXPLORER | OFN_NONETWORKBUTTON | OFN_FILEMUSTEXIST |
                                     OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
static_assert(KeyFileDialogFlags == 0xA1824, "Open dialog flags");

// The record as systems before Windows 2000 know it, without the three
// fields added since; every system accepts this size.
constexpr DWORD KeyFileRecordSize = offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR);
static_assert(KeyFileRecordSize == 76, "the 76-byte OPENFILENAMEA");

// Brings the Open dialog to the front; leaves everything else to it.
UINT_PTR CALLBACK KeyFileDialogHook(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) SetForegroundWindow(window);
  return 0;
}

}  // namespace

bool UiChooseKeyFile(char* path, uint32_t capacity, const char* title) {
  HMODULE dialogs = LoadSystemLibrary("comdlg32.dll");
  auto getOpenFileName = reinterpret_cast<BOOL(WINAPI*)(OPENFILENAMEA*)>(
      reinterpret_cast<void*>(dialogs != nullptr ? GetProcAddress(dialogs, "GetOpenFileNameA") : nullptr));
  if (getOpenFileName == nullptr) {
    UiFail("", true);
    return false;
  }
  OPENFILENAMEA dialog;
  std::memset(&dialog, 0, sizeof dialog);
  dialog.lStructSize = KeyFileRecordSize;
  dialog.lpstrFilter = KeyFileFilter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = path;  // holds the default name on entry
  dialog.nMaxFile = capacity;
  dialog.lpstrTitle = title;
  dialog.Flags = KeyFileDialogFlags;
  dialog.lpfnHook = KeyFileDialogHook;
  return getOpenFileName(&dialog) != 0;
}
