// The resources compiled into extractor.exe, read back from the built
// program: every dialog template item by item (id, class, text, style,
// position, size), the dialogs' own styles, captions, fonts and language,
// and the string table, which must say what the compiled-in table of
// ui/app_strings.cpp says; the application manifest, as Windows reads it
// (execution level, DPI awareness, systems, common controls 6); and the
// version information. Nothing else may be in the program's resources.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/summary_texts.h"

namespace {

const WORD EnglishUnitedStates = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// --- what the templates must hold ---------------------------------------------

struct ExpectedItem {
  WORD id;  // 0xFFFF for an item without an id of its own
  const char* className;
  std::string text;
  DWORD style;
  short x, y, cx, cy;
};

struct ExpectedDialog {
  WORD id;
  DWORD style;
  const char* caption;
  short x, y, cx, cy;
  std::vector<ExpectedItem> items;  // in template (tab) order
};

constexpr WORD NoId = 0xFFFF;
constexpr DWORD DefaultButton = 0x50010001;
constexpr DWORD Button = 0x50010000;
constexpr DWORD Label = 0x50020000;
constexpr DWORD Value = 0x50021000;

std::vector<ExpectedItem> SummaryItems(short okX, short okY, bool torvane) {
  std::vector<ExpectedItem> items = {
      {1, "BUTTON", "OK", DefaultButton, okX, okY, 50, 14},
      {NoId, "STATIC", "Cipher used:", Label, 17, 20, 77, 9},
      {NoId, "STATIC", "Triple-DES", Value, 104, 20, 64, 9},
      {NoId, "STATIC", "Directories created:", Label, 17, 32, 77, 9},
      {NoId, "STATIC", "Files decrypted:", Label, 17, 44, 77, 9},
      {NoId, "STATIC", "Total data size (kb):", Label, 17, 56, 77, 9},
      {1008, "STATIC", "", Value, 104, 32, 64, 9},
      {1009, "STATIC", "", Value, 104, 44, 64, 9},
      {1010, "STATIC", "", Value, 104, 56, 64, 9},
      {NoId, "BUTTON", "Summary", 0x50000007, 7, 7, 172, 69},
  };
  if (torvane) {
    items.push_back({NoId, "STATIC", TorvaneThanksText, Label, 7, 84, 172, 36});
    items.push_back({1011, "BUTTON", "Web site", Button, 108, 125, 50, 14});
  }
  return items;
}

std::vector<ExpectedDialog> ExpectedDialogs() {
  return {
      {101, 0x80C000C4, "", 30, 30, 240, 61,
       {
           {2, "BUTTON", "Cancel", DefaultButton, 180, 40, 50, 14},
           {1000, "msctls_progress32", "Progress1", 0x50000000, 12, 24, 216, 8},
           {1001, "STATIC", "", Label, 12, 8, 216, 8},
       }},
      {102, 0x80C80AC0, "", 0, 0, 320, 54,
       {
           {1002, "BUTTON", "Replace", DefaultButton, 10, 30, 50, 14},
           {5, "BUTTON", "Replace All", Button, 70, 30, 50, 14},
           {4, "BUTTON", "Skip", Button, 130, 30, 50, 14},
           {1003, "BUTTON", "Skip All", Button, 190, 30, 50, 14},
           {2, "BUTTON", "Cancel", Button, 260, 30, 50, 14},
           {1004, "STATIC", "Static", Label, 10, 10, 300, 10},
       }},
      {103, 0x80C00AC4, "Password", 0, 0, 279, 71,
       {
           {1005, "EDIT", "", 0x50810080, 12, 24, 256, 12},
           {1006, "BUTTON", "Hide", Button, 12, 48, 40, 14},
           {1, "BUTTON", "OK", DefaultButton, 152, 48, 50, 14},
           {2, "BUTTON", "Cancel", Button, 218, 48, 50, 14},
           {1007, "STATIC", "Enter password:", Label, 12, 8, 256, 8},
       }},
      {104, 0x80C80AC0, "Torvane", 0, 0, 186, 149, SummaryItems(28, 125, true)},
      {105, 0x80C80AC0, "Pellmoor", 0, 0, 186, 105, SummaryItems(67, 83, false)},
      {106, 0x80C80AC0, "Pellmoor Description", 0, 0, 321, 218,
       {
           {1, "BUTTON", "Decrypt", DefaultButton, 81, 197, 50, 14},
           {2, "BUTTON", "Cancel", Button, 190, 197, 50, 14},
           {1012, "EDIT", "", 0x50B10804, 7, 7, 307, 183},
       }},
  };
}

// --- reading a template ---------------------------------------------------------

// Reads a DLGTEMPLATE / DLGITEMTEMPLATE stream, refusing to read past its end.
class TemplateReader {
 public:
  TemplateReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  WORD Word() {
    WORD value = 0;
    Take(&value, sizeof value);
    return value;
  }
  DWORD Dword() {
    DWORD value = 0;
    Take(&value, sizeof value);
    return value;
  }
  short Short() { return short(Word()); }
  // A 0-terminated UTF-16 text, as ANSI (the templates hold ASCII only).
  std::string Text() {
    std::string text;
    for (WORD unit = Word(); ok_ && unit != 0; unit = Word()) text += unit < 0x80 ? char(unit) : '?';
    return text;
  }
  // A name or ordinal: 0xFFFF and a number, or a text.
  std::string NameOrOrdinal(WORD* ordinal) {
    *ordinal = 0;
    if (at_ + 2 <= size_ && data_[at_] == 0xFF && data_[at_ + 1] == 0xFF) {
      Word();
      *ordinal = Word();
      return std::string();
    }
    return Text();
  }
  void AlignToDword() { at_ = (at_ + 3) & ~size_t(3); }
  void Skip(size_t bytes) {
    if (at_ + bytes > size_) ok_ = false;
    at_ += bytes;
  }

 private:
  void Take(void* out, size_t bytes) {
    if (at_ + bytes > size_) {
      ok_ = false;
      return;
    }
    std::memcpy(out, data_ + at_, bytes);
    at_ += bytes;
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::string ClassName(WORD ordinal, const std::string& name) {
  switch (ordinal) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0: return name;
    default: return "ordinal " + std::to_string(ordinal);
  }
}

// Window classes are matched regardless of case (the resource compiler
// stores class names in capitals).
bool SameClass(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

class ResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    program_ = LoadLibraryExA(EXTRACTOR_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  static void TearDownTestSuite() {
    if (program_ != nullptr) FreeLibrary(program_);
  }
  void SetUp() override { ASSERT_NE(program_, nullptr) << "cannot load " << EXTRACTOR_EXE; }

  static HMODULE program_;
};

HMODULE ResourcesTest::program_ = nullptr;

// Collects the names (ids) of every resource of a type, and their languages.
BOOL CALLBACK AddName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}
BOOL CALLBACK AddType(HMODULE, LPSTR type, LONG_PTR list) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(reinterpret_cast<ULONG_PTR>(type));
  return TRUE;
}
BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(list)->push_back(language);
  return TRUE;
}

TEST_F(ResourcesTest, OnlyDialogsStringsManifestAndVersionInEnglish) {
  std::vector<ULONG_PTR> types;
  EnumResourceTypesA(program_, AddType, reinterpret_cast<LONG_PTR>(&types));
  EXPECT_EQ(types, (std::vector<ULONG_PTR>{ULONG_PTR(RT_DIALOG), ULONG_PTR(RT_STRING), ULONG_PTR(RT_VERSION),
                                           ULONG_PTR(RT_MANIFEST)}))
      << "no icon, menu or other resource";
  for (LPCSTR type : {RT_VERSION, RT_MANIFEST}) {
    std::vector<ULONG_PTR> names;
    EnumResourceNamesA(program_, type, AddName, reinterpret_cast<LONG_PTR>(&names));
    EXPECT_EQ(names, std::vector<ULONG_PTR>{1}) << "type " << ULONG_PTR(type);
    std::vector<ULONG_PTR> languages;
    EnumResourceLanguagesA(program_, type, MAKEINTRESOURCEA(1), AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<ULONG_PTR>{EnglishUnitedStates}) << "type " << ULONG_PTR(type);
  }

  std::vector<ULONG_PTR> dialogs;
  EnumResourceNamesA(program_, RT_DIALOG, AddName, reinterpret_cast<LONG_PTR>(&dialogs));
  EXPECT_EQ(dialogs, (std::vector<ULONG_PTR>{101, 102, 103, 104, 105, 106}));
  std::vector<ULONG_PTR> stringBlocks;  // 16 strings each: 96..111 and 288..303
  EnumResourceNamesA(program_, RT_STRING, AddName, reinterpret_cast<LONG_PTR>(&stringBlocks));
  EXPECT_EQ(stringBlocks, (std::vector<ULONG_PTR>{7, 19}));

  for (ULONG_PTR id : dialogs) {
    std::vector<ULONG_PTR> languages;
    EnumResourceLanguagesA(program_, RT_DIALOG, MAKEINTRESOURCEA(id), AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<ULONG_PTR>{EnglishUnitedStates}) << "dialog " << id;
  }
  for (ULONG_PTR block : stringBlocks) {
    std::vector<ULONG_PTR> languages;
    EnumResourceLanguagesA(program_, RT_STRING, MAKEINTRESOURCEA(block), AddLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<ULONG_PTR>{EnglishUnitedStates}) << "string block " << block;
  }
}

TEST_F(ResourcesTest, DialogTemplatesHoldExactlyTheirItems) {
  for (const ExpectedDialog& dialog : ExpectedDialogs()) {
    SCOPED_TRACE("dialog " + std::to_string(dialog.id));
    HRSRC found = FindResourceExA(program_, RT_DIALOG, MAKEINTRESOURCEA(dialog.id), EnglishUnitedStates);
    ASSERT_NE(found, nullptr);
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(program_, found)));
    ASSERT_NE(data, nullptr);
    TemplateReader reader(data, SizeofResource(program_, found));

    // The dialog: DLGTEMPLATE, then menu, class, caption and font.
    EXPECT_EQ(reader.Dword(), dialog.style);
    EXPECT_EQ(reader.Dword(), 0u) << "extended style";
    WORD count = reader.Word();
    EXPECT_EQ(reader.Short(), dialog.x);
    EXPECT_EQ(reader.Short(), dialog.y);
    EXPECT_EQ(reader.Short(), dialog.cx);
    EXPECT_EQ(reader.Short(), dialog.cy);
    WORD ordinal = 0;
    EXPECT_EQ(reader.NameOrOrdinal(&ordinal), "") << "menu";
    EXPECT_EQ(ordinal, 0) << "menu";
    EXPECT_EQ(reader.NameOrOrdinal(&ordinal), "") << "class";
    EXPECT_EQ(ordinal, 0) << "class";
    EXPECT_EQ(reader.Text(), dialog.caption);
    EXPECT_EQ(reader.Word(), 8) << "font size";
    EXPECT_EQ(reader.Text(), "MS Sans Serif");
    ASSERT_TRUE(reader.ok());

    ASSERT_EQ(count, dialog.items.size());
    for (const ExpectedItem& item : dialog.items) {
      SCOPED_TRACE("item " + std::to_string(item.id) + " \"" + item.text + "\"");
      reader.AlignToDword();
      EXPECT_EQ(reader.Dword(), item.style);
      EXPECT_EQ(reader.Dword(), 0u) << "extended style";
      EXPECT_EQ(reader.Short(), item.x);
      EXPECT_EQ(reader.Short(), item.y);
      EXPECT_EQ(reader.Short(), item.cx);
      EXPECT_EQ(reader.Short(), item.cy);
      EXPECT_EQ(reader.Word(), item.id);
      std::string name = reader.NameOrOrdinal(&ordinal);
      std::string className = ClassName(ordinal, name);
      EXPECT_TRUE(SameClass(className, item.className)) << className;
      EXPECT_EQ(reader.NameOrOrdinal(&ordinal), item.text);
      EXPECT_EQ(ordinal, 0) << "text";
      reader.Skip(reader.Word());  // creation data
      ASSERT_TRUE(reader.ok());
    }
  }
}

// The ids of the string table; all others of its blocks must be empty.
const UINT StringIds[] = {IDS_TITLE_TORVANE,  IDS_TITLE,          IDS_DECRYPTING_FILE,    IDS_FILE_EXISTS,
                          IDS_SHOW,           IDS_HIDE,           IDS_SELECT_KEY_FILE,    IDS_CHECKING_INTEGRITY,
                          IDS_PASSWORD_EMPTY, IDS_DIRECTORY_IS_FILE, IDS_PASSWORD_TOO_LONG};

TEST_F(ResourcesTest, StringTableSaysWhatTheCompiledInTableSays) {
  for (UINT id : StringIds) {
    SCOPED_TRACE("string " + std::to_string(id));
    char text[1024];
    int length = LoadStringA(program_, id, text, sizeof text);
    ASSERT_GT(length, 0);
    EXPECT_STREQ(text, AppString(id));
  }
  for (UINT id = 96; id < 304; ++id) {
    if (std::find(std::begin(StringIds), std::end(StringIds), id) != std::end(StringIds)) continue;
    char text[16];
    EXPECT_EQ(LoadStringA(program_, id, text, sizeof text), 0) << "string " << id;
  }
  // Two texts with quotes and a line break, spelled out.
  char text[200];
  LoadStringA(program_, IDS_DECRYPTING_FILE, text, sizeof text);
  EXPECT_STREQ(text, "Decrypting file \"%s\"");
  LoadStringA(program_, IDS_DIRECTORY_IS_FILE, text, sizeof text);
  EXPECT_STREQ(text, "Can't create directory '%s'.\nThere is a file with the same name.");
}

// --- the manifest, read by Windows' own parser -------------------------------------

// The activation context Windows makes from the program's manifest when it
// starts it; failing to make one means Windows would refuse to start it.
class ManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ACTCTXA request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = EXTRACTOR_EXE;
    request.lpResourceName = MAKEINTRESOURCEA(1);
    context_ = CreateActCtxA(&request);
    ASSERT_NE(context_, INVALID_HANDLE_VALUE) << "the manifest does not parse, error " << GetLastError();
  }
  void TearDown() override {
    if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
  }
  HANDLE context_ = INVALID_HANDLE_VALUE;
};

// A package named setup.exe must not be taken for an installer and elevated.
TEST_F(ManifestTest, RunsAsInvokerWithoutUiAccess) {
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, RunlevelInformationInActivationContext, &level, sizeof level,
                           nullptr));
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(level.UiAccess, 0u);
}

TEST_F(ManifestTest, SystemDpiAware) {
  WCHAR value[32] = {};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxSettingsW(0, context_, nullptr, L"dpiAware", value, ARRAYSIZE(value), &written));
  EXPECT_EQ(std::wstring(value), L"true");
  // No per-monitor setting that would override it.
  EXPECT_FALSE(QueryActCtxSettingsW(0, context_, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                    L"dpiAwareness", value, ARRAYSIZE(value), &written));
}

TEST_F(ManifestTest, SupportsVistaToWindows10And11) {
  // The first 32 bits of each system's GUID, in the manifest's order.
  const unsigned long Systems[] = {
      0xe2011457,  // Vista
      0x35138b9a,  // 7
      0x4a2f28e3,  // 8
      0x1f676c76,  // 8.1
      0x8e0f7a12,  // 10 and 11
  };
  // A count, then the elements: a GUID and a type, to which later systems
  // add a 64-bit "max version tested", which moves the elements to offset 8
  // and makes them 32 bytes long. The size written tells which one this is.
  alignas(8) uint8_t buffer[512] = {};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxW(0, context_, nullptr, CompatibilityInformationInActivationContext, buffer, sizeof buffer,
                           &written));
  DWORD count = 0;
  std::memcpy(&count, buffer, sizeof count);
  size_t first = 4, stride = 20;
  if (count != 0 && written == 8 + count * 32) first = 8, stride = 32;
  ASSERT_EQ(written, first + count * stride) << count << " elements";
  std::vector<unsigned long> found;
  for (DWORD i = 0; i < count; ++i) {
    COMPATIBILITY_CONTEXT_ELEMENT element;
    std::memcpy(&element, buffer + first + i * stride, sizeof element);
    EXPECT_EQ(element.Type, ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS);
    found.push_back(element.Id.Data1);
  }
  EXPECT_EQ(found, std::vector<unsigned long>(std::begin(Systems), std::end(Systems)));
}

// The dependency on common controls 6 resolves: under this context,
// comctl32.dll is the version 6 assembly's (the visual styles).
TEST_F(ManifestTest, UsesCommonControls6) {
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(context_, &cookie));
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof data;
  BOOL redirected = FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                             L"comctl32.dll", &data);
  DeactivateActCtx(0, cookie);
  EXPECT_TRUE(redirected);
}

// --- the version information --------------------------------------------------------

TEST(VersionInfoTest, NamesTheProgramAndTheProjectVersion) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(EXTRACTOR_EXE, &handle);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(EXTRACTOR_EXE, 0, size, info.data()));

  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(EXTRACTOR_VERSION, "%u.%u.%u", &major, &minor, &patch), 3) << EXTRACTOR_VERSION;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof *fixed);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(minor, major));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, patch));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug, pre-release or private build";
  EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], EnglishUnitedStates);
  EXPECT_EQ(translation[1], 1200) << "UTF-16";

  struct Field {
    const char* name;
    std::string value;
  };
  const Field fields[] = {
      {"FileDescription", "Self-extracting package"},
      {"FileVersion", EXTRACTOR_VERSION},
      {"ProductName", AppString(IDS_TITLE)},
      {"ProductVersion", EXTRACTOR_VERSION},
      {"OriginalFilename", "extractor.exe"},
      {"LegalCopyright", ""},
  };
  for (const Field& field : fields) {
    char* value = nullptr;
    std::string path = std::string("\\StringFileInfo\\040904B0\\") + field.name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
      ADD_FAILURE() << "no " << field.name;
      continue;
    }
    EXPECT_EQ(std::string(value, strnlen(value, length)), field.value) << field.name;
  }
}

}  // namespace
