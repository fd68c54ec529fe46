// Terminal user interface: the dialogs as questions, the progress window as
// one line redrawn in place on standard error, messages after the program's
// name.
//
// When the process has a terminal, a person can answer: the questions, and
// the texts that go with them, are shown on the terminal device and answered
// there, so neither a redirected standard input nor a redirected standard
// error can take or show the password. Otherwise questions go to standard
// error and every answer is one line of standard input, so scripts can
// answer. The progress line is drawn only when standard error is a terminal.
// An empty answer to the description is Decrypt; the overwrite question has
// no default (an empty answer asks again). End of input, Ctrl-C and c are
// Cancel, which ends the run with "cancelled"; only n declines the
// description, which ends it with status 0.
//
// Everything the package supplies (names, description) is shown with the
// bytes a terminal would act on replaced, so a package cannot move the cursor
// or retitle the window.
#include "ui/terminal/ui_terminal.h"

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "crypto/wipe.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/password.h"
#include "ui/summary_texts.h"
#include "ui/title.h"
#include "ui/terminal/terminal_io.h"
#include "ui/ui.h"

struct ProgressView {
  bool shown = false;
  uint32_t percent = 0;
  int64_t done = 0;   // bytes of the pass
  int64_t total = 0;  // 0: not known yet
  std::chrono::steady_clock::time_point started;
  char text[300] = "";
};

const char TerminalProgramName[] = "extractor";

namespace {

constexpr uint32_t BarCells = 20;
constexpr uint32_t MaxLineColumns = 240;
constexpr uint32_t AnswerCapacity = 4096;  // a key file path, or any other answer

// Told when Cancel ends the run, whatever form it took.
const char CancelledText[] = "cancelled";
const char CancelledLine[] = "extractor: cancelled\n";

struct TerminalUi {
  TerminalSettings settings;
  bool passwordFileRead = false;
  std::string keyText;        // the key the package needs, as a listing's header names it
  bool listingHeaderShown = false;
  std::string hint;           // shown after the next error
  bool keyFileOffered = false;
  bool drawProgress = false;  // standard error is a terminal, and not quiet
  bool askOnDevice = false;   // questions go to the terminal device and are answered there
  ProgressView* view = nullptr;
  uint32_t drawnColumns = 0;  // of the progress line now on screen; 0: none
  TerminalTotals totals = {0, 0, 0, 0};
  uint32_t notExtracted = 0;  // entries not extracted since the last report
};

TerminalUi Ui;

// A word a question understands, with what it means.
template <typename Meaning>
struct AnswerWord {
  const char* word;
  Meaning meaning;
};

// The description question: Decrypt (also the empty answer), a decline, or
// Cancel.
enum class DescriptionAnswer { Decrypt, Decline, Cancel };
const AnswerWord<DescriptionAnswer> DescriptionWords[] = {
    {"", DescriptionAnswer::Decrypt},   {"y", DescriptionAnswer::Decrypt},       {"yes", DescriptionAnswer::Decrypt},
    {"d", DescriptionAnswer::Decrypt},  {"decrypt", DescriptionAnswer::Decrypt}, {"n", DescriptionAnswer::Decline},
    {"no", DescriptionAnswer::Decline}, {"c", DescriptionAnswer::Cancel},        {"cancel", DescriptionAnswer::Cancel},
};

// The overwrite question, its answers named after the dialog's buttons; no
// default.
using Overwrite = OverwriteAnswer;
const AnswerWord<OverwriteAnswer> OverwriteWords[] = {
    {"r", Overwrite::Replace},     {"replace", Overwrite::Replace},
    {"a", Overwrite::ReplaceAll},  {"all", Overwrite::ReplaceAll},   {"replace all", Overwrite::ReplaceAll},
    {"s", Overwrite::Skip},        {"skip", Overwrite::Skip},
    {"l", Overwrite::SkipAll},     {"skip all", Overwrite::SkipAll},
    {"c", Overwrite::Cancel},      {"cancel", Overwrite::Cancel},
};

// Where questions, and the texts that lead to them, are shown.
TerminalStream QuestionStream() { return Ui.askOnDevice ? TerminalStream::Device : TerminalStream::Error; }

void Write(TerminalStream stream, const std::string& text) { TerminalWrite(stream, text.data(), text.size()); }

__attribute__((format(printf, 1, 2))) void Print(const char* format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  TerminalWrite(TerminalStream::Error, text, size_t(length) < sizeof text ? size_t(length) : sizeof text - 1);
}

// A line of the run's own output (a listing, the files written): standard
// output, for scripts to read; standard error when the files' contents go
// to standard output (-c).
__attribute__((format(printf, 1, 2))) void PrintOut(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length >= 0) {
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    bool contentsOut = Ui.settings.mode == TerminalMode::ToStdout;
    TerminalWrite(contentsOut ? TerminalStream::Error : TerminalStream::Out, text.data(), size_t(length));
  }
  va_end(again);
}

// The text with every byte a terminal would act on (C0 controls, DEL and, in
// UTF-8, the C1 controls) shown as '?'. With lineBreaks, tabs, line feeds and
// a carriage return before a line feed stay.
std::string Printable(const char* text, size_t length, bool lineBreaks) {
  std::string shown;
  shown.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = uint8_t(text[i]);
    bool kept = lineBreaks && (byte == '\n' || byte == '\t' || (byte == '\r' && i + 1 < length && text[i + 1] == '\n'));
    if (kept || (byte >= 0x20 && byte != 0x7F)) {
      if (TerminalTextIsUtf8 && byte == 0xC2 && i + 1 < length && uint8_t(text[i + 1]) >= 0x80 &&
          uint8_t(text[i + 1]) <= 0x9F) {
        shown += '?';
        ++i;
      } else {
        shown += char(byte);
      }
    } else {
      shown += '?';
    }
  }
  return shown;
}

// A text of the package's with the line ends of the system: the package
// keeps Windows' CR LF, which POSIX terminals and files show as a stray CR.
std::string WithSystemLineEnds(std::string text) {
#ifndef _WIN32
  size_t kept = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    text[kept++] = text[i];
  }
  text.resize(kept);
#endif
  return text;
}

// Lowercase hexadecimal, as pack --show-key-file prints ids.
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char Digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += Digits[bytes[i] >> 4];
    text += Digits[bytes[i] & 15];
  }
  return text;
}

// "1 byte", "12 bytes".
std::string ByteCount(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// A FILETIME in local time, "YYYY-MM-DD HH:MM" (with seconds: ":SS"); blank
// when it cannot be shown.
std::string LocalTime(uint64_t fileTime, bool seconds) {
  const int64_t unixSeconds = int64_t(fileTime / 10000000) - 11644473600;  // FILETIME counts from 1601
  std::time_t when = std::time_t(unixSeconds);
  char text[32] = "";
  if (const std::tm* local = std::localtime(&when)) {
    std::strftime(text, sizeof text, seconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", local);
  }
  return text;
}

// Bytes of text that fit in `columns` columns, and how many columns they take.
size_t FitColumns(const std::string& text, uint32_t columns, uint32_t* used) {
  uint32_t count = 0;
  size_t end = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    bool starts = !TerminalTextIsUtf8 || (uint8_t(text[i]) & 0xC0) != 0x80;
    if (starts) {
      if (count == columns) break;
      ++count;
    }
    end = i + 1;
  }
  *used = count;
  return end;
}

// --- the progress line ------------------------------------------------------

void ClearProgressLine() {
  if (Ui.drawnColumns == 0) return;
  std::string blank = "\r" + std::string(Ui.drawnColumns, ' ') + "\r";
  TerminalWrite(TerminalStream::Error, blank.data(), blank.size());
  Ui.drawnColumns = 0;
}

// A byte count in the unit that suits it: "512 B", "1.5 KiB", "12.0 MiB".
std::string Amount(double bytes) {
  static const char* const Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < sizeof Units / sizeof Units[0]) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, Units[unit]);
  return text;
}

// "1:05" or "2:03:10"; "--:--" when not known.
std::string Duration(double seconds) {
  if (!(seconds >= 0) || seconds > 99 * 3600.0) return "--:--";
  unsigned long whole = (unsigned long)(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
  }
  return text;
}

// "1.2 MiB/4.8 MiB 10.3 MiB/s 0:03 left " once the pass has told its size.
std::string Amounts(const ProgressView& view) {
  if (view.total <= 0) return "";
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - view.started).count();
  double speed = seconds > 0 ? double(view.done) / seconds : 0;
  double left = speed > 0 ? double(view.total - view.done) / speed : -1;
  return Amount(double(view.done)) + "/" + Amount(double(view.total)) + " " +
         (speed > 0 ? Amount(speed) : std::string("--")) + "/s " + Duration(left) + " left  ";
}

// "[#####---------------]  25% 1.2 MiB/4.8 MiB 10.3 MiB/s 0:03 left  Decrypting
// file "name"", cut to the width of the terminal less one column, so the line
// never wraps.
void DrawProgressLine() {
  ProgressView* view = Ui.view;
  if (!Ui.drawProgress || view == nullptr || !view->shown) return;
  uint32_t width = TerminalWidth();
  uint32_t columns = width - 1 < MaxLineColumns ? width - 1 : MaxLineColumns;
  if (columns < BarCells + 8) return;

  uint32_t percent = view->percent <= 100 ? view->percent : 100;
  uint32_t filled = percent * BarCells / 100;
  char bar[BarCells + 16];
  std::snprintf(bar, sizeof bar, "[%s%s] %3u%% ", std::string(filled, '#').c_str(),
                std::string(BarCells - filled, '-').c_str(), unsigned(percent));
  std::string content = bar + Amounts(*view) + Printable(view->text, std::strlen(view->text), false);
  uint32_t used = 0;
  content.resize(FitColumns(content, columns, &used));

  std::string line = "\r" + content;
  if (Ui.drawnColumns > used) line.append(Ui.drawnColumns - used, ' ');
  TerminalWrite(TerminalStream::Error, line.data(), line.size());
  Ui.drawnColumns = used;
}

// --- questions ----------------------------------------------------------------

// The length of a line read without its '\n' once a '\r' before it is
// dropped too (Windows line ends). A line that filled `capacity` keeps its
// length, which tells it was too long.
uint32_t WithoutCarriageReturn(const char* line, uint32_t count, uint32_t capacity) {
  return count > 0 && count < capacity && line[count - 1] == '\r' ? count - 1 : count;
}

std::string MessageLine(const char* text) {
  return std::string(TerminalProgramName) + ": " + Printable(text, std::strlen(text), true) + "\n";
}

// "extractor: text" on the stream, with the progress line out of the way.
void Message(TerminalStream stream, const char* text) {
  ClearProgressLine();
  Write(stream, MessageLine(text));
  DrawProgressLine();
}

// In batch mode: a question no option has answered ends the run (the core
// ends it with this message).
void Unanswered(const std::string& message) { UiFail(message.c_str(), false); }

// Shows the prompt and reads one answer line, without its line end, into
// `line` (capacity bytes). A longer line is read whole and reported with the
// length `capacity`. False for Cancel: end of input, or Ctrl-C.
bool Ask(const char* prompt, char* line, uint32_t capacity, uint32_t* length, bool hidden) {
  ClearProgressLine();
  bool fromDevice = Ui.askOnDevice;
  TerminalStream stream = QuestionStream();
  TerminalBeginQuestion(fromDevice, hidden);
  Write(stream, prompt);
  uint32_t count = 0;
  int result;
  char byte;
  while ((result = TerminalReadByte(&byte)) > 0) {
    if (result == 2) {
      // Back from Ctrl-Z: what was typed so far is still in the terminal's line.
      Write(stream, "\n");
      Write(stream, prompt);
      continue;
    }
    if (byte == '\n') break;
    if (count + 1 < capacity) line[count] = byte;
    if (count < capacity) ++count;
  }
  byte = 0;
  TerminalEndQuestion();
  // The answer's line end is on screen only when the terminal echoed it.
  if (!(fromDevice && !hidden && result == 1)) Write(stream, "\n");
  if (result != 1 && (result < 0 || count == 0)) {
    WipeSecret(line, capacity);
    return false;
  }
  count = WithoutCarriageReturn(line, count, capacity);
  line[count < capacity ? count : capacity - 1] = '\0';
  *length = count;
  DrawProgressLine();
  return true;
}

// The meaning of an answer (surrounding spaces and case ignored) into
// *meaning; false when it has none.
template <typename Meaning, size_t count>
bool MeaningOf(const char* answer, const AnswerWord<Meaning> (&words)[count], Meaning* meaning) {
  char word[16];
  size_t length = 0;
  while (*answer == ' ' || *answer == '\t') ++answer;
  for (; *answer != '\0' && length + 1 < sizeof word; ++answer) word[length++] = char(std::tolower(uint8_t(*answer)));
  if (*answer != '\0') return false;
  while (length > 0 && (word[length - 1] == ' ' || word[length - 1] == '\t')) --length;
  word[length] = '\0';
  for (const AnswerWord<Meaning>& entry : words) {
    if (std::strcmp(word, entry.word) == 0) {
      *meaning = entry.meaning;
      return true;
    }
  }
  return false;
}

// Reads the first line of the password file into entry (room for
// MaxPasswordLength + 2 bytes); an over-long line is reported by its length
// alone, as the question does.
void ReadPasswordFile(char* entry, uint32_t capacity, uint32_t* length) {
  const char* path = Ui.settings.passwordFile;
  if (std::strcmp(path, "-") == 0) {
    // Standard input, whether or not the other answers come from the terminal.
    TerminalBeginQuestion(false, false);
    uint32_t count = 0;
    char byte;
    int result;
    while ((result = TerminalReadByte(&byte)) > 0) {
      if (result == 2) continue;
      if (byte == '\n') break;
      if (count < capacity) entry[count++] = byte;
    }
    byte = 0;
    TerminalEndQuestion();
    *length = WithoutCarriageReturn(entry, count, capacity);
    return;
  }
  FileHandle file = PlatformOpen(path, OpenMode::ReadSequential);
  if (file == PlatformNoFile) {
    // Named, and what -p takes said: a password given as -p's value (as
    // other archivers take it) is no file.
    char reason[200];
    PlatformErrorText(PlatformLastError(), reason, sizeof reason);
    size_t end = std::strlen(reason);
    while (end > 0 && (reason[end - 1] == '.' || reason[end - 1] == '\n' || reason[end - 1] == '\r')) --end;
    std::string message = std::string("Can't open the password file \"") + path + "\": " + std::string(reason, end) +
                          ". -p takes a file whose first line is the password, not the password itself.";
    UiFail(message.c_str(), false);
    *length = 0;
    return;
  }
  uint32_t count = 0;
  char byte = 0;
  uint32_t moved = 0;
  while (count < capacity) {
    if (!PlatformRead(file, &byte, 1, &moved)) {
      WipeSecret(entry, capacity);
      UiFail("Can't read the password file.", true);
      PlatformClose(file);
      *length = 0;
      return;
    }
    if (moved == 0 || byte == '\n') break;
    entry[count++] = byte;
  }
  byte = 0;
  PlatformClose(file);
  *length = WithoutCarriageReturn(entry, count, capacity);
}

// "~" and "~/..." of an answer: the home directory ($HOME; on Windows, also
// %USERPROFILE%). Other answers, and "~" where no home is known, stay.
std::string WithHomeExpanded(const std::string& answer) {
  if (answer.empty() || answer[0] != '~' || (answer.size() > 1 && answer[1] != '/' && answer[1] != PlatformPathSeparator)) {
    return answer;
  }
  const char* home = std::getenv("HOME");
#ifdef _WIN32
  if (home == nullptr || *home == '\0') home = std::getenv("USERPROFILE");
#endif
  if (home == nullptr || *home == '\0') return answer;
  return home + answer.substr(1);
}

// True when path names a file the key file question may return; else false
// with the reason in *refusal.
bool UsableKeyFile(const char* path, uint32_t capacity, std::string* refusal) {
  if (std::strlen(path) >= capacity) {
    *refusal = "Key file path too long.";
    return false;
  }
  uint32_t attributes = 0;
  if (!PlatformGetAttributes(path, &attributes)) {
    *refusal = std::string("Key file \"") + path + "\" not found.";
    return false;
  }
  if (attributes & AttributeDirectory) {
    *refusal = std::string("\"") + path + "\" is a directory, not a key file.";
    return false;
  }
  return true;
}

}  // namespace

void UiSetTerminalSettings(const TerminalSettings& settings) { Ui.settings = settings; }

void UiInitialize() {
  TerminalSetUp(CancelledLine);
  Ui.drawProgress = !Ui.settings.quiet && TerminalErrorIsTerminal();
  Ui.askOnDevice = !Ui.settings.batch && TerminalOpenDevice();
}

void UiWarning(const char* text) {
  std::string warning = std::string("warning: ") + text;
  Message(TerminalStream::Error, warning.c_str());
}

void UiNotExtracted(const char* refusal) {
  ++Ui.notExtracted;
  if (refusal != nullptr) UiWarning(refusal);
}

void UiSalvageSummary(uint32_t recovered, uint32_t damaged, uint32_t unverified, uint64_t skipped) {
  char text[300];
  std::snprintf(text, sizeof text, "salvage: %lu %s recovered, %lu damaged (named above)", (unsigned long)recovered,
                recovered == 1 ? "file" : "files", (unsigned long)damaged);
  std::string line = text;
  if (unverified > 0) {
    std::snprintf(text, sizeof text, ", %lu stored %s not verified (the package's digest failed, and stored files carry none)",
                  (unsigned long)unverified, unverified == 1 ? "file" : "files");
    line += text;
  }
  if (skipped > 0) {
    std::snprintf(text, sizeof text, ", %llu bytes skipped that were no entries", (unsigned long long)skipped);
    line += text;
  }
  Message(TerminalStream::Error, (line + ". A salvaged tree is not a verified one.").c_str());
}

void UiReportRefusals() {
  if (Ui.notExtracted == 0) return;
  char text[100];
  std::snprintf(text, sizeof text, "%lu %s not extracted.", (unsigned long)Ui.notExtracted,
                Ui.notExtracted == 1 ? "entry was" : "entries were");
  Ui.notExtracted = 0;
  Message(TerminalStream::Error, text);
}

// The title is the Windows message box's caption; a command-line program's
// messages start with its name instead.
void UiShowError(const char*, const char* text) {
  ClearProgressLine();
  Write(TerminalStream::Error, MessageLine(text));
  if (!Ui.hint.empty()) Write(TerminalStream::Error, MessageLine(Ui.hint.c_str()));
  Ui.hint.clear();
}

// The output root ends with a separator, which the hint leaves out.
void UiCannotWriteOutputRoot(const char* root, uint32_t code) {
  if (!TerminalIsAccessDenied(code)) return;
  std::string directory = root;
  if (directory.size() > 1 && (directory.back() == '/' || directory.back() == PlatformPathSeparator)) {
    directory.pop_back();
  }
  Ui.hint = "\"" + directory + "\" is not writable: use -d DIR to extract elsewhere";
}

// --- progress ---------------------------------------------------------------

ProgressView* UiProgressOpen(std::atomic<int32_t>* abortFlag) {
  Ui.hint.clear();  // the key, if it was the key file's, opened
  ProgressView* view = new (std::nothrow) ProgressView;
  if (view == nullptr) return nullptr;
  Ui.view = view;
  TerminalSetAbortFlag(abortFlag);
  return view;
}

void UiProgressShow(ProgressView* view) {
  view->shown = true;
  view->percent = 0;
  view->done = 0;
  view->total = 0;
  view->started = std::chrono::steady_clock::now();
  DrawProgressLine();
}

void UiProgressStep(ProgressView* view, uint32_t, uint32_t percent, int64_t done, int64_t total) {
  view->percent = percent;
  view->done = done;
  view->total = total;
  DrawProgressLine();
}

void UiProgressSetText(ProgressView* view, const char* text) {
  std::snprintf(view->text, sizeof view->text, "%s", text);
  DrawProgressLine();
}

void UiProgressClose(ProgressView* view) {
  TerminalSetAbortFlag(nullptr);
  ClearProgressLine();
  if (Ui.view == view) Ui.view = nullptr;
  delete view;
}

// --- the dialogs --------------------------------------------------------------

bool UiDescriptionDialog(const char* text) {
  const TerminalSettings& settings = Ui.settings;
  if (!settings.acceptDescription && settings.batch) {
    Unanswered("the description must be accepted: use -y");
    return false;
  }
  ClearProgressLine();
  size_t length = std::strlen(text);
  std::string shown = WithSystemLineEnds(Printable(text, length, true));
  if (length == 0 || text[length - 1] != '\n') shown += '\n';
  // Shown where a question would be asked, even when -y answers it: never
  // on standard output, where a listing goes.
  if (settings.acceptDescription) {
    if (!settings.quiet) Write(QuestionStream(), shown);
    return true;
  }
  Write(QuestionStream(), shown);
  for (;;) {
    char line[64];
    uint32_t count = 0;
    DescriptionAnswer answer = DescriptionAnswer::Cancel;
    if (Ask("Decrypt? [Y/n] ", line, sizeof line, &count, false) && !MeaningOf(line, DescriptionWords, &answer)) {
      Message(QuestionStream(), "answer y (decrypt), n (do not decrypt) or c (cancel)");
      continue;
    }
    if (answer == DescriptionAnswer::Cancel) UiFail(CancelledText, false);
    return answer == DescriptionAnswer::Decrypt;
  }
}

PasswordAnswer UiPasswordDialog() {
  // One byte more than the limit tells an over-long entry.
  char entry[MaxPasswordLength + 2];
  uint32_t length = 0;
  if (Ui.settings.keyFile != nullptr) {
    UiFail("-k does not apply: the package is locked with a password (use -p FILE)", false);
    return PasswordAnswer::Cancelled;
  }
  if (Ui.settings.passwordFile != nullptr && !Ui.passwordFileRead) {
    Ui.passwordFileRead = true;
    ReadPasswordFile(entry, sizeof entry, &length);
    if (UiFailed.failed) return PasswordAnswer::Cancelled;
    uint32_t refusal = AcceptPasswordEntry(entry, length);
    WipeSecret(entry, sizeof entry);
    if (refusal == 0) return PasswordAnswer::Entered;
    if (Ui.settings.batch) {
      UiFail(AppString(refusal), false);
      return PasswordAnswer::Cancelled;
    }
    Message(QuestionStream(), AppString(refusal));
  }
  if (Ui.settings.batch) {
    Unanswered("a password is needed: use -p FILE");
    return PasswordAnswer::Cancelled;
  }
  for (;;) {
    if (!Ask("Enter password: ", entry, sizeof entry, &length, true)) {
      UiFail(CancelledText, false);
      return PasswordAnswer::Cancelled;
    }
    uint32_t refusal = AcceptPasswordEntry(entry, length);
    WipeSecret(entry, sizeof entry);
    if (refusal == 0) return PasswordAnswer::Entered;
    Message(QuestionStream(), AppString(refusal));
  }
}

bool UiWrongPassword() {
  // Asked again only where a person answers.
  if (!Ui.askOnDevice) return false;
  Ui.passwordFileRead = true;  // a -p password that did not open it is not tried again
  Message(QuestionStream(), "Wrong password?");
  return true;
}

namespace {

// Which key file and record the package needs. Told again after a failure
// of the key file chosen (a wrong file, a record it lacks), up to the pass
// that decrypts.
std::string KeyLockLine() { return "The package is locked with " + Ui.keyText + "."; }

}  // namespace

void UiPackageKey(const uint8_t* keyFileId, const uint8_t* recordId) {
  Ui.keyText = keyFileId == nullptr ? std::string("a password")
                                    : "key file " + Hex(keyFileId, 16) + ", record " + Hex(recordId, 16);
}

bool UiChooseKeyFile(char* path, uint32_t capacity, const char* title) {
  std::string refusal;
  if (Ui.settings.passwordFile != nullptr) {
    UiFail(("-p does not apply: the package is locked with " + Ui.keyText + " (use -k FILE)").c_str(), false);
    return false;
  }
  if (Ui.settings.keyFile != nullptr && !Ui.keyFileOffered) {
    Ui.keyFileOffered = true;
    if (UsableKeyFile(Ui.settings.keyFile, capacity, &refusal)) {
      std::memcpy(path, Ui.settings.keyFile, std::strlen(Ui.settings.keyFile) + 1);
      Ui.hint = KeyLockLine();
      return true;
    }
    if (Ui.settings.batch) {
      UiFail(refusal.c_str(), false);
      return false;
    }
    Message(QuestionStream(), refusal.c_str());
  }
  if (Ui.settings.batch) {
    Unanswered("a key file is needed: use -k FILE (the package is locked with " + Ui.keyText + ")");
    return false;
  }
  // Which key file, before it is asked for.
  Message(QuestionStream(), KeyLockLine().c_str());
  std::string prompt = std::string(title) + " [" + path + "]: ";
  for (;;) {
    char line[AnswerCapacity];
    uint32_t length = 0;
    if (!Ask(prompt.c_str(), line, sizeof line, &length, false)) {
      UiFail(CancelledText, false);
      return false;
    }
    if (length >= sizeof line) {
      Message(QuestionStream(), "Key file path too long.");
      continue;
    }
    // An empty answer takes the default name offered.
    std::string chosen = length == 0 ? std::string(path) : WithHomeExpanded(line);
    WipeSecret(line, sizeof line);
    if (UsableKeyFile(chosen.c_str(), capacity, &refusal)) {
      std::memcpy(path, chosen.c_str(), chosen.size() + 1);
      Ui.hint = KeyLockLine();
      return true;
    }
    Message(QuestionStream(), refusal.c_str());
  }
}

// The terminal names the file by its path below the output root (two files
// of one name in different directories are told apart), and shows both
// files' size and time. There is no default: Enter asks again.
OverwriteAnswer UiOverwriteDialog(const OverwriteQuestion& question) {
  const char* path = question.path;
  if (Ui.settings.overwrite == OverwritePolicy::ReplaceAll) return OverwriteAnswer::ReplaceAll;
  if (Ui.settings.overwrite == OverwritePolicy::SkipAll) return OverwriteAnswer::SkipAll;
  if (Ui.settings.batch) {
    Unanswered("\"" + Printable(path, std::strlen(path), false) + "\" exists already: use -o all or -o none");
    return OverwriteAnswer::NotShown;
  }
  char format[60];
  LoadAppString(IDS_FILE_EXISTS, format, sizeof format);
  std::string asked(std::strlen(format) + std::strlen(path) + 1, '\0');
  std::snprintf(&asked[0], asked.size(), format, path);
  asked.resize(std::strlen(asked.c_str()));
  std::string existing = "(its size and time cannot be read)";
  if (question.existingIsDirectory) {
    existing = "a directory";
  } else if (question.existingKnown) {
    existing = ByteCount(question.existingSize) + ", " + LocalTime(question.existingLastWrite, true);
  }
  std::string facts = Printable(asked.c_str(), asked.size(), false) + "\n  on disk:    " + existing +
                      "\n  in package: " + ByteCount(question.packedSize) + " packed, " +
                      LocalTime(question.lastWrite, true) + "\n";
  ClearProgressLine();
  Write(QuestionStream(), facts);
  for (;;) {
    char line[64];
    uint32_t length = 0;
    OverwriteAnswer meaning = OverwriteAnswer::Cancel;
    if (Ask("[R]eplace, replace [A]ll, [S]kip, skip a[L]l, [C]ancel? ", line, sizeof line, &length, false) &&
        !MeaningOf(line, OverwriteWords, &meaning)) {
      Message(QuestionStream(), "answer r (replace), a (replace all), s (skip), l (skip all) or c (cancel)");
      continue;
    }
    if (meaning == OverwriteAnswer::Cancel) UiFail(CancelledText, false);
    return meaning;
  }
}

// The listing's header, once, before its first line: the key the package
// is locked with, then the columns (the size is the packed one: the package
// keeps no other). Not with -q, whose listing is its lines alone.
// -l -v decodes each file: its size and the share compression saved.
bool ListingSizes() { return Ui.settings.verbose; }

// The share of size that packing saved, to a tenth of a percent, as gzip -l
// shows it ("-" for an empty file; negative when the packed data is larger).
std::string RatioText(uint64_t packed, uint64_t size) {
  if (size == 0) return "-";
  double saved = (double(size) - double(packed)) * 100.0 / double(size);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", saved);
  return text;
}

void ShowListingHeader() {
  if (Ui.listingHeaderShown || Ui.settings.quiet) return;
  Ui.listingHeaderShown = true;
  ClearProgressLine();
  if (ListingSizes()) {
    PrintOut("Locked with %s.\n%12s  %12s  %6s  %-16s  %s  %s\n"
             "------------  ------------  ------  ----------------  -  ----\n",
             Ui.keyText.c_str(), "Size", "Packed size", "Ratio", "Modified", "A", "Path");
    return;
  }
  PrintOut("Locked with %s.\n%12s  %-16s  %s  %s\n------------  ----------------  -  ----\n", Ui.keyText.c_str(),
           "Packed size", "Modified", "A", "Path");
}

// "  PACKED  YYYY-MM-DD HH:MM  r  PATH": packed size, last write in local
// time, a read-only mark (d for a directory), the path; with -v the size and
// the ratio first.
void UiEntryListed(const char* path, bool isDirectory, uint64_t packedSize, uint64_t size, uint64_t lastWrite,
                   uint32_t attributes) {
  ShowListingHeader();
  ++Ui.totals.entries;
  Ui.totals.packedBytes += packedSize;
  if (size != NoSize) Ui.totals.sizeBytes += size;
  std::string date = isDirectory ? std::string() : LocalTime(lastWrite, false);
  const char* mark = isDirectory ? "d" : (attributes & AttributeReadOnly) != 0 ? "r" : "-";
  std::string shown = Printable(path, std::strlen(path), false) + (isDirectory ? "/" : "");
  ClearProgressLine();
  if (ListingSizes()) {
    if (isDirectory) {
      PrintOut("%12s  %12s  %6s  %-16s  %s  %s\n", "-", "-", "", date.c_str(), mark, shown.c_str());
    } else {
      PrintOut("%12llu  %12llu  %6s  %-16s  %s  %s\n", static_cast<unsigned long long>(size),
               static_cast<unsigned long long>(packedSize), RatioText(packedSize, size).c_str(), date.c_str(), mark,
               shown.c_str());
    }
  } else if (isDirectory) {
    PrintOut("%12s  %-16s  %s  %s\n", "-", date.c_str(), mark, shown.c_str());
  } else {
    PrintOut("%12llu  %-16s  %s  %s\n", static_cast<unsigned long long>(packedSize), date.c_str(), mark,
             shown.c_str());
  }
  DrawProgressLine();
}

void UiTerminalEndListing() {
  if (Ui.settings.quiet) return;
  ShowListingHeader();
  const char* entries = Ui.totals.entries == 1 ? "entry" : "entries";
  if (ListingSizes()) {
    PrintOut("------------  ------------  ------%23s----\n%12llu  %12llu  %6s%23s%u %s\n", "",
             static_cast<unsigned long long>(Ui.totals.sizeBytes),
             static_cast<unsigned long long>(Ui.totals.packedBytes),
             RatioText(Ui.totals.packedBytes, Ui.totals.sizeBytes).c_str(), "", unsigned(Ui.totals.entries), entries);
    return;
  }
  // Under the size and path columns.
  PrintOut("------------%23s----\n%12llu%23s%u %s\n", "", static_cast<unsigned long long>(Ui.totals.packedBytes), "",
           unsigned(Ui.totals.entries), entries);
}

void UiFileDone(const char* path) {
  ++Ui.totals.files;
  if (!Ui.settings.verbose || Ui.settings.quiet) return;
  std::string shown = Printable(path, std::strlen(path), false);
  ClearProgressLine();
  if (Ui.settings.mode == TerminalMode::Test) {
    PrintOut("    testing: %s  OK\n", shown.c_str());
  } else {
    PrintOut("  extracted: %s\n", shown.c_str());
  }
  DrawProgressLine();
}

TerminalTotals UiTerminalTotals() { return Ui.totals; }

void UiSummaryDialog(bool torvane, uint32_t directories, uint32_t files, uint32_t kilobytes) {
  ClearProgressLine();
  if (Ui.settings.quiet) return;
  Print("%s summary\nCipher used: Triple-DES\nDirectories created: %lu\nFiles decrypted: %lu\n"
        "Total data size (kb): %lu\n",
        torvane ? "Torvane" : "Pellmoor", (unsigned long)directories, (unsigned long)files,
        (unsigned long)kilobytes);
  if (torvane) Print("\n%s\n", TorvaneThanksText);
}
