// gui_probe: the GUI tests' eyes. A console program run under the same wine
// as extractor.exe; it waits for one of the extractor's dialogs to be on
// screen and prints what the dialog shows, so a test reads texts, states and
// positions instead of guessing from pixels. Keys and clicks come from
// xdotool, as a person's would.
//
//   gui_probe [--timeout SECONDS] [--control ID]... [--no-control ID]...
//             [--text ID PREFIX]... [--gone] CAPTION
//
// Waits until a visible top-level dialog with exactly this caption exists
// that has every --control, none of the --no-control ids, and whose control
// ID's text begins with PREFIX for every --text; then prints it:
//
//   window caption="..." x11=0x... (the X window, for xdotool)
//   control id=N class=NAME enabled=0|1 text="..." [pos=N] [passwordchar=N]
//
// With --gone it waits until no such dialog exists and prints nothing.
// Exit code 0 when the wait ended as asked, 1 on a time-out, 2 on bad usage.
#include <windows.h>

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Query {
  std::string caption;
  std::vector<int> controls;
  std::vector<int> absentControls;
  std::vector<std::pair<int, std::string>> texts;
  bool gone = false;
  double timeoutSeconds = 20;
};

// The text of a window of another process; the send returns even when that
// process is busy.
std::string TextOf(HWND window) {
  char text[4096] = "";
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                           2000, &length)) {
    return std::string();
  }
  return std::string(text, length < sizeof text ? length : sizeof text - 1);
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

bool Matches(HWND window, const Query& query) {
  if (!IsWindowVisible(window)) return false;
  char className[64] = "";
  GetClassNameA(window, className, sizeof className);
  if (std::strcmp(className, "#32770") != 0) return false;
  if (TextOf(window) != query.caption) return false;
  for (int id : query.controls) {
    if (GetDlgItem(window, id) == nullptr) return false;
  }
  for (int id : query.absentControls) {
    if (GetDlgItem(window, id) != nullptr) return false;
  }
  for (const auto& text : query.texts) {
    HWND control = GetDlgItem(window, text.first);
    if (control == nullptr || TextOf(control).compare(0, text.second.size(), text.second) != 0) return false;
  }
  return true;
}

struct Search {
  const Query* query;
  HWND found;
};

BOOL CALLBACK LookAt(HWND window, LPARAM argument) {
  Search* search = reinterpret_cast<Search*>(argument);
  if (!Matches(window, *search->query)) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  char className[64] = "";
  GetClassNameA(control, className, sizeof className);
  std::printf("control id=%d class=%s enabled=%d text=\"%s\"", GetDlgCtrlID(control), className,
              IsWindowEnabled(control) ? 1 : 0, Escaped(TextOf(control)).c_str());
  DWORD_PTR value = 0;
  if (_stricmp(className, PROGRESS_CLASSA) == 0 &&
      SendMessageTimeoutA(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &value)) {
    std::printf(" pos=%d", int(value));
  }
  if (_stricmp(className, "Edit") == 0 &&
      SendMessageTimeoutA(control, EM_GETPASSWORDCHAR, 0, 0, SMTO_ABORTIFHUNG, 2000, &value)) {
    std::printf(" passwordchar=%d", int(value));
  }
  std::printf("\n");
  return TRUE;
}

void Print(HWND window) {
  // wine keeps the X window of a top-level window in this property.
  HANDLE x11 = GetPropA(window, "__wine_x11_whole_window");
  std::printf("window caption=\"%s\" x11=0x%lx\n", Escaped(TextOf(window)).c_str(),
              static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(x11)));
  EnumChildWindows(window, PrintControl, 0);
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr,
               "usage: gui_probe [--timeout SECONDS] [--control ID]... [--no-control ID]...\n"
               "                 [--text ID PREFIX]... [--gone] CAPTION\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // lines end with \n alone
  Query query;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string option = argv[i];
    if (option == "--gone") {
      query.gone = true;
    } else if (option == "--timeout" && i + 1 < argc) {
      query.timeoutSeconds = std::atof(argv[++i]);
    } else if (option == "--control" && i + 1 < argc) {
      query.controls.push_back(std::atoi(argv[++i]));
    } else if (option == "--no-control" && i + 1 < argc) {
      query.absentControls.push_back(std::atoi(argv[++i]));
    } else if (option == "--text" && i + 2 < argc) {
      int id = std::atoi(argv[i + 1]);
      query.texts.push_back({id, argv[i + 2]});
      i += 2;
    } else {
      return Usage();
    }
  }
  if (i + 1 != argc) return Usage();
  query.caption = argv[i];

  DWORD deadline = GetTickCount() + DWORD(query.timeoutSeconds * 1000);
  for (;;) {
    Search search = {&query, nullptr};
    EnumWindows(LookAt, reinterpret_cast<LPARAM>(&search));
    if (query.gone && search.found == nullptr) return 0;
    if (!query.gone && search.found != nullptr) {
      Print(search.found);
      return 0;
    }
    if (LONG(GetTickCount() - deadline) >= 0) {
      std::fprintf(stderr, "gui_probe: timed out waiting for \"%s\"%s\n", query.caption.c_str(),
                   query.gone ? " to go" : "");
      return 1;
    }
    Sleep(50);
  }
}
