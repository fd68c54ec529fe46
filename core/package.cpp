#include "core/package.h"

#include <cstdlib>
#include <cstring>

#include "core/checked_file.h"
#include "core/driver.h"
#include "core/fatal_error.h"
#include "crypto/md5.h"
#include "extract/bzip2_adapter.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/progress_window.h"
#include "ui/ui.h"

char OwnPath[OwnPathSize];
PackageHeader Package;
int64_t PayloadRemaining = 0;

namespace {

const char* const InvalidPackage = "Invalid or corrupted data file.";

uint8_t StoredDigest[16];

uint32_t ReadLe32() {
  uint8_t bytes[4];
  PackageFile.Read(bytes, 4);
  return LoadLe32(bytes);
}

// Decompresses the description into a buffer that grows with the output, up
// to `limit` bytes, so a forged length cannot make us allocate what the data
// does not produce. Returns the NUL-terminated text (free() it) or null when
// the stream is damaged, truncated or longer than limit.
char* DecompressDescription(const uint8_t* compressed, uint32_t compressedSize, uint32_t limit) {
  if (!Bzip2Start()) return nullptr;
  uint32_t capacity = limit < 65536 ? limit : 65536;
  uint8_t* text = static_cast<uint8_t*>(std::malloc(size_t(capacity) + 1));
  uint32_t length = 0;
  bool ended = false;
  while (text != nullptr) {
    uint32_t produced = 0;
    Bzip2Result result =
        Bzip2Decompress(&compressed, &compressedSize, text + length, capacity - length, &produced);
    length += produced;
    if (result == Bzip2Result::StreamEnd) {
      ended = true;
      break;
    }
    // Anything but "more to come, and room is all it needs" is a failure.
    if (result == Bzip2Result::Failed || compressedSize == 0 || length < capacity || capacity == limit) break;
    uint32_t grown = capacity > limit / 2 ? limit : capacity * 2;
    uint8_t* larger = static_cast<uint8_t*>(std::realloc(text, size_t(grown) + 1));
    if (larger == nullptr) break;
    text = larger;
    capacity = grown;
  }
  Bzip2End();
  if (!ended) {
    std::free(text);
    return nullptr;
  }
  text[length] = '\0';
  return reinterpret_cast<char*>(text);
}

}  // namespace

void LocatePackage() {
  PackageFile.Open(OwnPath, OpenMode::ReadSequential);
  int64_t size = PackageFile.Size();
  PackageFile.Seek(-int64_t(PackageTrailerSize), SeekFrom::End);
  PackageFile.Read(StoredDigest, 16);
  uint32_t offset = ReadLe32();
  PackageFile.Seek(offset, SeekFrom::Start);

  PayloadRemaining = size - PackageTrailerSize;
  if (PayloadRemaining - int64_t(offset) <= 0) FatalError(InvalidPackage, false);

  uint32_t magic = ReadLe32();
  if (magic != MagicTorvane && magic != MagicPellmoor) FatalError(InvalidPackage, false);

  VerifyIntegrity();

  uint8_t header[PackageHeaderSize];
  PackageFile.Seek(offset, SeekFrom::Start);
  PackageFile.Read(header, PackageHeaderSize);
  Package.magic = LoadLe32(header);
  Package.PackageFlags = LoadLe32(header + 4);
  Package.cipher.word0 = LoadLe32(header + 8);
  Package.cipher.BlockSize = LoadLe32(header + 12);
  Package.cipher.word2 = LoadLe32(header + 16);
  Package.cipher.EeeFlag = LoadLe32(header + 20);
  Package.cipher.CipherMode = LoadLe32(header + 24);
  std::memcpy(Package.KeyFileId, header + 28, 16);
  std::memcpy(Package.KeyId, header + 44, 16);

  if (!ReadDescription()) PlatformExit(ExitSuccess);

  int64_t position = PackageFile.Seek(0, SeekFrom::Current);
  PayloadRemaining = size - position - PackageTrailerSize;
  if (PayloadRemaining <= 0) FatalError(InvalidPackage, false);
}

void VerifyIntegrity() {
  PackageFile.Seek(0, SeekFrom::Start);
  char status[80];
  LoadAppString(IDS_CHECKING_INTEGRITY, status, sizeof status);
  ProgressWindow* window = OpenProgressWindow();
  window->BeginPhase(PayloadRemaining);
  window->SetStatusText(status);

  static uint8_t chunk[ChunkSize];
  Md5Context md5;
  Md5Init(&md5);
  while (PayloadRemaining != 0) {
    uint32_t n = PayloadRemaining >= ChunkSize ? ChunkSize : uint32_t(PayloadRemaining);
    PackageFile.Read(chunk, n);
    Md5Update(&md5, chunk, n);
    window->Advance(n);
    if (AbortFlag.load() != 0) FatalError("Operation aborted", false);
    PayloadRemaining -= n;
  }
  uint8_t digest[16];
  Md5Final(&md5, digest);
  CloseProgressWindow();

  if (std::memcmp(digest, StoredDigest, 16) != 0) FatalError(InvalidPackage, false);
}

bool ReadDescription() {
  if ((Package.PackageFlags & FlagDescription) == 0) return true;
  uint32_t textSize = ReadLe32();
  uint32_t compressedSize = ReadLe32();

  // The compressed bytes must lie in the file before the trailer: checked
  // before anything is allocated for them.
  int64_t position = PackageFile.Seek(0, SeekFrom::Current);
  int64_t size = PackageFile.Size();
  if (position + int64_t(compressedSize) > size) {
    FatalError("Attempt to read after end of file", false);
  }
  if (position + int64_t(compressedSize) > size - PackageTrailerSize) {
    FatalError(InvalidPackage, false);
  }

  uint8_t* compressed = static_cast<uint8_t*>(std::malloc(compressedSize ? compressedSize : 1));
  if (compressed == nullptr) FatalError("Invalid argument", false);
  PackageFile.Read(compressed, compressedSize);
  char* text = DecompressDescription(compressed, compressedSize, textSize);
  std::free(compressed);
  if (text == nullptr) FatalError(InvalidPackage, false);

  bool accepted = UiDescriptionDialog(text);
  std::free(text);
  return accepted;
}
