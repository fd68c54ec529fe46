// extractor.exe as a file: every package carries a copy of it, so it stays
// small, and it must start from that single file on any Windows, so it
// imports only DLLs that come with Windows itself; and since it runs from a
// download folder, where anything may lie beside it, only those that
// Windows always takes from the system folder (KnownDLLs).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

constexpr size_t StubSizeLimit = 150 * 1024;

// The KnownDLLs of Windows the stub may import: a DLL loaded by bare name
// that is not one of them is searched for in the program's folder first.
// The others it uses (common controls, common dialogs, urlmon) are loaded
// from the system folder at run time (platform/win32/system_libraries.h).
const char* const KnownDlls[] = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll"};

// Reads a structure at a file offset; false when it does not fit.
template <typename T>
bool ReadAt(const std::vector<uint8_t>& file, size_t offset, T* out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

// The names of the DLLs a 32-bit PE file imports, from its import directory.
// Returns false when the file is not such a PE or a header lies outside it.
bool ImportedDlls(const std::vector<uint8_t>& file, std::vector<std::string>* dlls) {
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS32 nt;
  if (!ReadAt(file, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
  if (dos.e_lfanew < 0 || !ReadAt(file, size_t(dos.e_lfanew), &nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return false;
  std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
  size_t at = size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  for (IMAGE_SECTION_HEADER& section : sections) {
    if (!ReadAt(file, at, &section)) return false;
    at += sizeof section;
  }
  // A relative virtual address as a file offset; 0 when no section holds it.
  auto FileOffset = [&](DWORD rva) -> size_t {
    for (const IMAGE_SECTION_HEADER& section : sections) {
      if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
        return section.PointerToRawData + (rva - section.VirtualAddress);
    }
    return 0;
  };

  const IMAGE_DATA_DIRECTORY& imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  size_t descriptor = FileOffset(imports.VirtualAddress);
  if (imports.VirtualAddress == 0 || descriptor == 0) return false;
  for (;; descriptor += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR entry;
    if (!ReadAt(file, descriptor, &entry)) return false;
    if (entry.Name == 0) return true;  // the all-zero entry ends the table
    size_t name = FileOffset(entry.Name);
    if (name == 0) return false;
    std::string dll;
    for (; name < file.size() && file[name] != 0; ++name) dll += char(std::tolower(file[name]));
    if (name == file.size()) return false;
    dlls->push_back(dll);
  }
}

TEST(StubFileTest, SmallEnoughToTravelWithEveryPackage) {
  std::vector<uint8_t> stub = ReadWholeFile(EXTRACTOR_EXE);
  ASSERT_FALSE(stub.empty()) << "cannot read " << EXTRACTOR_EXE;
  EXPECT_LE(stub.size(), StubSizeLimit) << "extractor.exe has grown past 150 KB";
}

TEST(StubFileTest, ImportsOnlyDllsWindowsTakesFromTheSystemFolder) {
  std::vector<std::string> dlls;
  ASSERT_TRUE(ImportedDlls(ReadWholeFile(EXTRACTOR_EXE), &dlls)) << "cannot read the import directory";
  EXPECT_FALSE(dlls.empty());
  for (const std::string& dll : dlls) {
    bool known = std::find(std::begin(KnownDlls), std::end(KnownDlls), dll) != std::end(KnownDlls);
    EXPECT_TRUE(known) << dll << " is not a KnownDLL: it would be searched for beside the package";
  }
}

}  // namespace
