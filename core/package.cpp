#include "core/package.h"

#include "core/chunk_pass.h"

#include <cstdlib>
#include <cstring>

#include "run/fatal_error.h"
#include "crypto/md5.h"
#include "extract/bzip2_adapter.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "ui/app_strings.h"
#include "ui/progress_window.h"
#include "ui/ui.h"
#include "run/messages.h"

namespace {

// FatalError with a message naming the package file (format holds one %s).
[[noreturn]] void FatalErrorWithPath(const char* format, const char* path) {
  char message[OwnPathSize + 100];
  PlatformFormat(message, sizeof message, format, path);
  FatalError(message, false);
}

// The digest pass over every byte before the trailer: whether the digest
// matches the stored one.
bool VerifyIntegrity(LoadedPackage* package, const uint8_t storedDigest[16], std::atomic<int32_t>* abortFlag) {
  CheckedFile& file = package->file;
  file.Seek(0, SeekFrom::Start);
  char status[80];
  LoadAppString(IDS_CHECKING_INTEGRITY, status, sizeof status);
  Md5Context md5;
  Md5Init(&md5);
  ChunkPass pass;
  StartPass(&pass, &file, package->payloadRemaining, abortFlag, status);
  const uint8_t* chunk = nullptr;
  uint32_t n = 0;
  PassStep step;
  while ((step = NextChunk(&pass, &chunk, &n)) == PassStep::Chunk) Md5Update(&md5, chunk, n);
  if (step != PassStep::Done) FatalError(PassFailure(step), step == PassStep::ReadError);
  uint8_t digest[16];
  Md5Final(&md5, digest);
  CloseProgressWindow();

  return std::memcmp(digest, storedDigest, 16) == 0;
}

// True when there is no description or the user accepted it.
bool ReadDescription(LoadedPackage* package, int64_t payloadEnd) {
  if ((package->header.PackageFlags & FlagDescription) == 0) return true;
  CheckedFile& file = package->file;
  uint8_t sizeBytes[DescriptionSizesSize];
  file.Read(sizeBytes, DescriptionSizesSize);
  DescriptionSizes sizes;
  DecodeDescriptionSizes(sizeBytes, &sizes);

  // The compressed bytes must lie in the file before the trailer: checked
  // before anything is allocated for them.
  int64_t position = file.Seek(0, SeekFrom::Current);
  int64_t size = file.Size();
  if (position + int64_t(sizes.compressedSize) > size) {
    FatalError(MessageReadPastEnd, false);
  }
  if (position + int64_t(sizes.compressedSize) > payloadEnd) {
    FatalError(MessageInvalidPackage, false);
  }

  uint8_t* compressed = static_cast<uint8_t*>(std::malloc(sizes.compressedSize ? sizes.compressedSize : 1));
  if (compressed == nullptr) FatalError("Invalid argument", false);
  uint32_t got = 0;
  file.Read(compressed, sizes.compressedSize, &got);  // the size was checked above
  char* text = got == sizes.compressedSize ? DecompressDescription(compressed, got, sizes.textSize) : nullptr;
  std::free(compressed);
  if (got != sizes.compressedSize) FatalError(MessageReadPastEnd, false);
  if (text == nullptr) FatalError(MessageInvalidPackage, false);

  bool accepted = UiDescriptionDialog(text);
  std::free(text);
  EndOnUiFailure();
  return accepted;
}

}  // namespace

char* DecompressDescription(const uint8_t* compressed, uint32_t compressedSize, uint32_t textSize) {
  // The buffer grows with the output, up to `limit` bytes, so a forged
  // length cannot make us allocate what the data does not produce, and no
  // description, whatever its block claims, takes more than the cap.
  const bool capped = textSize > MaxDescriptionSize;
  const uint32_t limit = capped ? MaxDescriptionSize : textSize;
  Bzip2Stream* stream = Bzip2Start();
  if (stream == nullptr) return nullptr;
  uint32_t capacity = limit < 65536 ? limit : 65536;
  uint8_t* text = static_cast<uint8_t*>(std::malloc(size_t(capacity) + 1));
  uint32_t length = 0;
  bool ended = false;
  bool full = false;  // the limit reached with more to come
  while (text != nullptr) {
    uint32_t produced = 0;
    Bzip2Result result =
        Bzip2Decompress(stream, &compressed, &compressedSize, text + length, capacity - length, &produced);
    length += produced;
    if (result == Bzip2Result::StreamEnd) {
      ended = true;
      break;
    }
    // Damaged, or cut short (no input left and room to spare).
    if (result != Bzip2Result::Ok || length < capacity) break;
    if (capacity == limit) {
      full = true;
      break;
    }
    uint32_t grown = capacity > limit / 2 ? limit : capacity * 2;
    uint8_t* larger = static_cast<uint8_t*>(std::realloc(text, size_t(grown) + 1));
    if (larger == nullptr) break;
    text = larger;
    capacity = grown;
  }
  Bzip2End(stream);
  if (text != nullptr && full && capped) {
    // The first MaxDescriptionSize bytes, and a line saying so.
    const size_t noteLength = std::strlen(DescriptionCutNote);
    uint8_t* noted = static_cast<uint8_t*>(std::realloc(text, size_t(length) + noteLength + 1));
    if (noted != nullptr) {
      std::memcpy(noted + length, DescriptionCutNote, noteLength);
      noted[length + noteLength] = '\0';
      return reinterpret_cast<char*>(noted);
    }
  }
  if (!ended) {
    std::free(text);
    return nullptr;
  }
  text[length] = '\0';
  return reinterpret_cast<char*>(text);
}

void ResetPackage(LoadedPackage* package) {
  package->file.CloseSilently();
  package->header = PackageHeader();
  package->payloadRemaining = 0;
}

PackageEnd ReadPackageEnd(FileHandle file, int64_t size, PackageTrailer* trailer) {
  if (size < int64_t(PackageHeaderSize + PackageTrailerSize)) return PackageEnd::TooShort;
  int64_t position = 0;
  uint32_t moved = 0;
  uint8_t trailerBytes[PackageTrailerSize];
  if (!PlatformSeek(file, -int64_t(PackageTrailerSize), SeekFrom::End, &position) ||
      !PlatformRead(file, trailerBytes, PackageTrailerSize, &moved) || moved != PackageTrailerSize) {
    return PackageEnd::ReadFailed;
  }
  DecodeTrailer(trailerBytes, trailer);
  // At least one byte must lie between the package offset and the trailer.
  int64_t offset = trailer->packageOffset;
  if (size - int64_t(PackageTrailerSize) - offset <= 0) return PackageEnd::NoMagic;
  uint8_t magic[MagicSize];
  if (!PlatformSeek(file, offset, SeekFrom::Start, &position) || !PlatformRead(file, magic, MagicSize, &moved)) {
    return PackageEnd::ReadFailed;
  }
  if (moved != MagicSize || !IsPackageMagic(LoadLe32(magic))) return PackageEnd::NoMagic;
  if (offset + int64_t(PackageHeaderSize) > size - int64_t(PackageTrailerSize)) return PackageEnd::NoRoomForHeader;
  return PackageEnd::Package;
}

PackageEnd ProbePackage(const char* path) {
  FileHandle file = PlatformOpen(path, OpenMode::ReadSequential);
  if (file == PlatformNoFile) return PackageEnd::ReadFailed;
  int64_t size = 0;
  PackageTrailer trailer;
  PackageEnd end = PlatformSize(file, &size) ? ReadPackageEnd(file, size, &trailer) : PackageEnd::ReadFailed;
  PlatformClose(file);
  return end;
}

namespace {

// Salvage: the offset of the last header in the file that looks like one (a
// brand's magic, known flags, 8-byte blocks, a description that fits, room
// for a payload after it), searched for backwards from the end; -1 when none
// does.
int64_t FindHeaderBackwards(CheckedFile* file, int64_t size) {
  constexpr uint32_t Step = 64 << 10;
  static uint8_t window[Step + PackageHeaderSize + DescriptionSizesSize];
  for (int64_t end = size; end > 0;) {
    int64_t begin = end > Step ? end - Step : 0;
    uint32_t length = uint32_t(end - begin);
    uint32_t extra = uint32_t(size - end < int64_t(PackageHeaderSize + DescriptionSizesSize)
                                  ? size - end
                                  : PackageHeaderSize + DescriptionSizesSize);
    file->Seek(begin, SeekFrom::Start);
    file->Read(window, length + extra);
    for (uint32_t i = length; i-- > 0;) {
      if (window[i] != 0xE8 || i + MagicSize > length + extra || !IsPackageMagic(LoadLe32(window + i))) continue;
      int64_t offset = begin + i;
      if (offset + int64_t(PackageHeaderSize) >= size) continue;
      uint8_t bytes[PackageHeaderSize + DescriptionSizesSize] = {};
      file->Seek(offset, SeekFrom::Start);
      uint32_t got = 0;
      file->Read(bytes, sizeof bytes, &got);
      PackageHeader header;
      DecodeHeader(bytes, &header);
      if ((header.PackageFlags & ~(FlagSummary | FlagDescription)) != 0 || header.cipher.BlockSize != 8) continue;
      int64_t payload = offset + PackageHeaderSize;
      if ((header.PackageFlags & FlagDescription) != 0) {
        if (got < sizeof bytes) continue;
        DescriptionSizes sizes;
        DecodeDescriptionSizes(bytes + PackageHeaderSize, &sizes);
        payload += DescriptionSizesSize + sizes.compressedSize;
      }
      if (payload < size) return offset;
    }
    end = begin;
  }
  return -1;
}

}  // namespace

void LocatePackage(LoadedPackage* package, std::atomic<int32_t>* abortFlag, bool salvage) {
  // A directory opens on POSIX and fails to read; Windows refuses to open
  // it with a system text about access. Either way, say what it is.
  uint32_t attributes = 0;
  if (PlatformGetAttributes(package->path, &attributes) && (attributes & AttributeDirectory) != 0) {
    FatalErrorWithPath("\"%s\" is a directory, not a package.", package->path);
  }
  CheckedFile& file = package->file;
  FileHandle handle = PlatformOpen(package->path, OpenMode::ReadSequential);
  if (handle == PlatformNoFile) FatalErrorOnPath("open", package->path);
  file.Adopt(handle);
  package->damaged = false;
  package->cut = false;
  int64_t size = file.Size();
  PackageTrailer trailer;
  PackageEnd end = ReadPackageEnd(handle, size, &trailer);
  if (salvage && end != PackageEnd::Package && end != PackageEnd::ReadFailed) {
    // No trailer leads to the package: cut short, or its end damaged.
    int64_t offset = FindHeaderBackwards(&file, size);
    if (offset < 0) FatalError(MessageInvalidPackage, false);
    UiWarning(MessageSalvageCut);
    package->damaged = true;
    package->cut = true;
    trailer.packageOffset = uint32_t(offset);
    end = PackageEnd::Package;
  }
  switch (end) {
    case PackageEnd::TooShort: FatalErrorWithPath("\"%s\" is not a package: it is too short.", package->path);
    case PackageEnd::ReadFailed: FatalError(nullptr, true);
    case PackageEnd::NoMagic: FatalError(MessageInvalidPackage, false);
    case PackageEnd::NoRoomForHeader:  // the header read below tells
    case PackageEnd::Package: break;
  }
  // The trailer, when there is one, is not the payload's.
  const int64_t payloadEnd = package->cut ? size : size - PackageTrailerSize;
  if (!package->cut) {
    package->payloadRemaining = size - PackageTrailerSize;
    if (!VerifyIntegrity(package, trailer.digest, abortFlag)) {
      if (!salvage) FatalError(MessageInvalidPackage, false);
      UiWarning(MessageSalvageDamaged);
      package->damaged = true;
    }
  }

  uint8_t header[PackageHeaderSize];
  file.Seek(trailer.packageOffset, SeekFrom::Start);
  file.Read(header, PackageHeaderSize);
  DecodeHeader(header, &package->header);

  if (!ReadDescription(package, payloadEnd)) EndRun(ExitSuccess);

  int64_t position = file.Seek(0, SeekFrom::Current);
  package->payloadRemaining = payloadEnd - position;
  if (package->payloadRemaining <= 0) FatalError(MessageInvalidPackage, false);
}
