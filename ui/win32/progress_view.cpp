// The progress window: dialog IDD_PROGRESS, modeless, on a thread of its own
// (the UI thread) that runs its message loop, so the window paints and its
// Cancel answers while the main thread works.
//
// The main thread talks to the window only through synchronous sends; the
// only datum the threads share besides the view is the abort flag, which the
// UI thread increments and the main thread reads. There are no locks.
//
// Lifetimes: the main thread frees the view as soon as UiProgressClose
// returns, while the UI thread may still be in its loop. So the UI thread
// copies what it needs before it signals that the dialog exists, and keeps
// the abort flag in the dialog's user slot; after the signal it never reads
// the view again. The view itself is released by whichever of the two
// threads lets go of it last, so even a UI thread that signals after the
// main thread stopped waiting never writes to freed memory.
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <new>

#include "ui/title.h"
#include "resources/resource_ids.h"
#include "ui/ui.h"
#include "ui/win32/ui_win32.h"

struct ProgressView {
  std::atomic<int32_t>* abortFlag;
  HANDLE ready;                // manual reset; set once the dialog exists or has failed
  std::atomic<HWND> dialog;    // written once by the UI thread, before `ready`
  std::atomic<int> holders;    // the main thread and the UI thread
  // Main thread only: whether the dialog is on screen, and what it shows, so
  // a dialog that was late for the pass's start is shown once it exists.
  bool begun;  // the pass has begun (UiProgressShow)
  bool shown;
  uint32_t percent;
  char text[300];
};

namespace {

// How long the main thread waits for the dialog before it shows the pass.
constexpr DWORD ReadyWaitMilliseconds = 2000;

// The dialog, or null while it does not exist (yet, or at all).
HWND DialogOf(ProgressView* view) { return view->dialog.load(); }

// Shows the dialog at the pass's present state once it exists.
void ShowWhenReady(ProgressView* view) {
  HWND dialog = DialogOf(view);
  if (!view->begun || view->shown || dialog == nullptr) return;
  view->shown = true;
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, view->percent, 0);
  if (view->text[0] != '\0') SetDlgItemTextA(dialog, IDC_PROGRESS_STATUS, view->text);
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
}

// True when this was the last holder, who has freed the view.
bool Release(ProgressView* view) {
  if (view->holders.fetch_sub(1) != 1) return false;
  CloseHandle(view->ready);
  delete view;
  return true;
}

// Cancel, Esc and a close request: count the cancel and destroy the dialog,
// which ends the thread's loop. fetch_add is a locked (interlocked) increment.
void CancelProgress(HWND dialog) {
  auto* abortFlag = reinterpret_cast<std::atomic<int32_t>*>(GetWindowLongPtrA(dialog, DWLP_USER));
  if (abortFlag != nullptr) abortFlag->fetch_add(1);
  DestroyWindow(dialog);
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      ShowWindow(dialog, SW_HIDE);  // shown when the pass begins
      return TRUE;
    case WM_COMMAND:
      // Any notification of the Cancel button, and Esc, which the dialog
      // manager turns into IDCANCEL.
      if (LOWORD(wParam) == IDCANCEL) CancelProgress(dialog);
      break;
    case WM_CLOSE:
      CancelProgress(dialog);
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
  }
  return FALSE;
}

DWORD WINAPI ProgressThread(void* argument) {
  ProgressView* view = static_cast<ProgressView*>(argument);
  HWND dialog =
      CreateDialogParamA(UiInstance(), MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, ProgressDialogProc, 0);
  if (dialog != nullptr) {
    SetWindowTextA(dialog, ExtractorTitle);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(view->abortFlag));
  }
  view->dialog.store(dialog);
  SetEvent(view->ready);
  // The view is not touched again on this thread. If the main thread has
  // closed it already (it stopped waiting before the dialog existed), the
  // dialog has no pass left to show.
  bool closed = Release(view);
  if (dialog == nullptr) return 0;
  if (closed) {
    DestroyWindow(dialog);
    return 0;
  }

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageA(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  return 0;
}

}  // namespace

ProgressView* UiProgressOpen(std::atomic<int32_t>* abortFlag) {
  ProgressView* view = new (std::nothrow) ProgressView;
  if (view == nullptr) return nullptr;  // the pass runs without a window
  view->abortFlag = abortFlag;
  view->dialog.store(nullptr);
  view->holders.store(2);
  view->begun = false;
  view->shown = false;
  view->percent = 0;
  view->text[0] = '\0';
  view->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (view->ready == nullptr) {
    delete view;
    return nullptr;
  }
  HANDLE thread = CreateThread(nullptr, 0, ProgressThread, view, 0, nullptr);
  if (thread == nullptr) {
    UiFail("Can't start execution thread", false);
    return nullptr;  // the view stays allocated: the run ends now
  }
  // The handle stays valid for this call even if the thread has ended.
  if (!SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL)) {
    UiFail("Can't start execution thread", true);
    return nullptr;  // the thread holds the view: the run ends now
  }
  CloseHandle(thread);  // the thread ends by itself; nobody waits for it
  return view;
}

void UiProgressShow(ProgressView* view) {
  // A dialog not there by then is shown as soon as it is (ShowWhenReady on
  // each later step), with its Cancel button.
  WaitForSingleObject(view->ready, ReadyWaitMilliseconds);
  view->begun = true;
  view->percent = 0;
  ShowWhenReady(view);
}

void UiProgressStep(ProgressView* view, uint32_t delta, uint32_t percent, int64_t, int64_t) {
  view->percent = percent;
  HWND dialog = DialogOf(view);
  if (view->shown) {
    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_DELTAPOS, delta, 0);
  } else {
    ShowWhenReady(view);
  }
}

void UiProgressSetText(ProgressView* view, const char* text) {
  lstrcpynA(view->text, text, sizeof view->text);
  if (view->shown) {
    SetDlgItemTextA(DialogOf(view), IDC_PROGRESS_STATUS, text);
  } else {
    ShowWhenReady(view);
  }
}

void UiProgressClose(ProgressView* view) {
  // Handled on the UI thread like Cancel; returns once it has been. A dialog
  // the user has already closed is gone, and the send then does nothing.
  HWND dialog = DialogOf(view);
  if (dialog != nullptr) SendMessageA(dialog, WM_CLOSE, 0, 0);
  Release(view);
}
