// The operations the extractor core asks of a user interface. One backend is
// linked: ui/win32 (dialogs), ui/terminal, or ui/scripted (tests). Every
// question is modal: it returns when the user has answered.
#pragma once

#include <atomic>
#include <cstdint>

// Prepares the interface before anything is shown (common controls, the
// terminal's Ctrl-C handling).
void UiInitialize();

// Shows a fatal error (the message box of FatalError). title is ExtractorTitle.
void UiShowError(const char* title, const char* text);

// A warning that does not stop the run (bytes ignored after a file's
// compressed data). The terminal prints it as one line; the dialogs have no
// place for it.
void UiWarning(const char* text);

// An entry that is not extracted, as its turn comes: refused, with its line
// ("Can't extract "a/b": reason."), or skipped quietly inside a directory
// refused before it (null). The terminal prints a refusal as a warning; the
// dialogs keep it for one list.
void UiNotExtracted(const char* refusal);
// The entries not extracted so far, told once at the end of a run, whether
// it succeeded or not (then before the failure's message): the terminal
// prints their number; the dialogs show the refusals in one box (a long list
// cut with "and N more") and their number. Nothing when there are none.
void UiReportRefusals();

// Progress view: at most one exists. The portable logic (percent steps,
// the status format) is ProgressWindow's; the backend only draws.
struct ProgressView;
// Starts a hidden view. Cancel (button, Esc, close, Ctrl-C) increments
// *abortFlag. May return null when no view can be made; the pass then runs
// without one, unless the backend reported a failure (UiFail), which ends the
// run.
ProgressView* UiProgressOpen(std::atomic<int32_t>* abortFlag);
void UiProgressShow(ProgressView* view);  // bar at 0 of 100, visible
// delta and percent move the bar; done of total bytes (the pass's whole
// size) are for views that show amounts, speed and time left.
void UiProgressStep(ProgressView* view, uint32_t delta, uint32_t percent, int64_t done, int64_t total);
void UiProgressSetText(ProgressView* view, const char* text);
void UiProgressClose(ProgressView* view);  // closes and frees the view

// The package description; true when the user chose Decrypt. False is a
// decline, which ends the run with exit code 0, unless the backend reported
// a Cancel with UiFail (the terminal's "cancelled"): the run then ends with
// that message and exit code 1.
bool UiDescriptionDialog(const char* text);

// The password question. Entered when an entry was accepted
// (AcceptPasswordEntry has set EnteredPassword). Refused entries are told to
// the user and asked again. A failure of the system (an unreadable password
// file) is reported with UiFail, and Cancelled returned.
enum class PasswordAnswer : uint8_t { Entered, Cancelled };
PasswordAnswer UiPasswordDialog();

// The password entered does not open the package: the first plaintext it
// gives is no sound start of a payload. True when the user was told ("Wrong
// password?") and the password is to be asked again (the terminal, where a
// person answers); false when the run goes on, to end with the format's
// message (the dialogs, answers given in advance, batch runs).
bool UiWrongPassword();

// The key the package is locked with, told once its header is read and
// before the key is asked for: a password (both null), or the record
// recordId of the key file whose id is keyFileId (16 bytes each). The
// terminal names them before the key-file question and in a listing's
// header; the dialogs show nothing.
void UiPackageKey(const uint8_t* keyFileId, const uint8_t* recordId);

// Asks for the key file. `path` (capacity bytes) holds the default name on
// entry and the chosen path on return; false when the user cancels.
bool UiChooseKeyFile(char* path, uint32_t capacity, const char* title);

// Asks what to do with an existing file. NotShown when the question could
// not be asked (the backend says why with UiFail, or a batch run cannot
// ask); the caller decides what follows from each answer. A Cancel may come
// with a message to end the run with (UiFail).
enum class OverwriteAnswer : uint8_t { Replace, ReplaceAll, Skip, SkipAll, Cancel, NotShown };
struct OverwriteQuestion {
  const char* name;  // the bare name (the dialog's)
  const char* path;  // below the output root, '/' between components (the terminal's)
  // What stands there on disk: its size and last-write time (FILETIME),
  // when they could be had, or a directory.
  bool existingKnown;
  bool existingIsDirectory;
  uint64_t existingSize;
  uint64_t existingLastWrite;
  // The file from the package: its packed size (the only size the package
  // keeps) and its recorded last-write time (FILETIME).
  uint64_t packedSize;
  uint64_t lastWrite;
};
OverwriteAnswer UiOverwriteDialog(const OverwriteQuestion& question);

// Making a file or directory in the output root itself has just failed with
// the platform error `code`, and the run ends with that failure next. The
// terminal, when the root cannot be written to, says after the failure's
// message how to extract elsewhere (-d DIR); the dialogs add nothing.
void UiCannotWriteOutputRoot(const char* root, uint32_t code);

// Entries as the run meets them, for interfaces that show them; paths are
// below the output root with '/' between components. A listed entry (the
// list mode): a directory or a file with its packed size, its size once
// decoded (NoSize when the listing decodes nothing), last-write time
// (FILETIME) and attributes. A file written (or tested) completely.
constexpr uint64_t NoSize = ~uint64_t(0);
void UiEntryListed(const char* path, bool isDirectory, uint64_t packedSize, uint64_t size, uint64_t lastWrite,
                   uint32_t attributes);
void UiFileDone(const char* path);

// Salvage, at the end: files written whole, files passed over for damage
// (each named in a warning as it came), stored files that nothing could
// verify (the package's digest failed), and stream bytes that were no
// entries. A salvaged tree is not a verified one.
void UiSalvageSummary(uint32_t recovered, uint32_t damaged, uint32_t unverified, uint64_t skipped);

// The summary of a finished run. torvane chooses the brand's form (with its
// thank-you text and web site); the counters are shown as given. A summary
// that cannot be shown is no failure (every file is there); the web site
// that cannot be opened is, and is reported with UiFail.
void UiSummaryDialog(bool torvane, uint32_t directories, uint32_t files, uint32_t kilobytes);
