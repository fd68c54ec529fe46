// The password dialog (IDD_PASSWORD): the entry is checked, normalised and
// converted by AcceptPasswordEntry (ui/password.h), the rules every interface
// shares; this file reads the edit box, tells refusals, toggles the display,
// and overwrites the edit box before the dialog ends.
#include <windows.h>

#include <cstring>

#include "crypto/wipe.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/password.h"
#include "ui/title.h"
#include "ui/ui.h"
#include "ui/win32/ui_win32.h"

namespace {

// The dialog's own state, kept in its user slot.
struct PasswordDialogState {
  bool hidden;  // the edit box shows asterisks and the toggle reads "Show"
};

constexpr char PasswordMaskCharacter = '*';
constexpr UINT RefusalBoxStyle = MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND;

PasswordDialogState* StateOf(HWND dialog) {
  return reinterpret_cast<PasswordDialogState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Overwrites what the edit box holds before the dialog goes away.
void BlankEditBox(HWND dialog) {
  char spaces[200];
  std::memset(spaces, ' ', sizeof spaces - 1);
  spaces[sizeof spaces - 1] = '\0';
  SetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, spaces);
}

// Tells why the entry was refused; the dialog stays open and the focus goes
// back to the edit box (its whole text selected) once the box is closed.
void ShowRefusal(HWND dialog, uint32_t stringId) {
  char text[200];
  LoadAppString(stringId, text, sizeof text);
  MessageBoxA(nullptr, text, ExtractorTitle, RefusalBoxStyle);
  PostMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_PASSWORD_EDIT)), TRUE);
}

void Confirm(HWND dialog) {
  // Room for the longest entry and its terminator; a longer one is refused
  // by its length alone, before anything is read.
  char entry[MaxPasswordLength + 1] = {};
  uint32_t length = uint32_t(SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_LINELENGTH, 0, 0));
  if (length >= 1 && length <= MaxPasswordLength) {
    // EM_GETLINE takes the room in the buffer's first word and does not
    // terminate the line.
    WORD room = WORD(length);
    std::memcpy(entry, &room, sizeof room);
    uint32_t copied = uint32_t(SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_GETLINE, 0,
                                                   reinterpret_cast<LPARAM>(entry)));
    if (copied < length) length = copied;
  }
  uint32_t refusal = AcceptPasswordEntry(entry, length);
  WipeSecret(entry, sizeof entry);  // the whole buffer, whatever the entry's length
  if (refusal != 0) {
    ShowRefusal(dialog, refusal);
    return;
  }
  BlankEditBox(dialog);
  EndDialog(dialog, IDOK);
}

void ToggleDisplay(HWND dialog) {
  PasswordDialogState* state = StateOf(dialog);
  state->hidden = !state->hidden;
  SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_SETPASSWORDCHAR,
                      state->hidden ? WPARAM(PasswordMaskCharacter) : 0, 0);
  // Back to the edit box, without the selection the focus change makes.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_PASSWORD_EDIT)), TRUE);
  SendDlgItemMessageA(dialog, IDC_PASSWORD_EDIT, EM_SETSEL, WPARAM(-1), 0);
  char label[40];
  LoadAppString(state->hidden ? IDS_SHOW : IDS_HIDE, label, sizeof label);
  SetDlgItemTextA(dialog, IDC_PASSWORD_TOGGLE, label);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      ReleaseEnteredPassword();
      ShowWindow(dialog, SW_SHOW);
      SetForegroundWindow(dialog);
      return TRUE;  // the focus goes to the first tab stop, the edit box
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Confirm(dialog);
          break;
        case IDCANCEL:  // also Esc
          BlankEditBox(dialog);
          EndDialog(dialog, IDCANCEL);
          break;
        case IDC_PASSWORD_TOGGLE:
          ToggleDisplay(dialog);
          break;
      }
      break;
  }
  return FALSE;
}

}  // namespace

PasswordAnswer UiPasswordDialog() {
  PasswordDialogState state = {false};
  INT_PTR result = DialogBoxParamA(UiInstance(), MAKEINTRESOURCEA(IDD_PASSWORD), nullptr, PasswordDialogProc,
                                   reinterpret_cast<LPARAM>(&state));
  if (result == -1) UiFail("", true);  // no dialog: the run ends with the system's text
  return result == IDOK ? PasswordAnswer::Entered : PasswordAnswer::Cancelled;
}
