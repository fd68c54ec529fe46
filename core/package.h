// The package: found through the trailer at the end of the file that carries
// it, checked with the MD5 digest over everything before the trailer, its
// header read, its description shown. The layout is in format/format.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "run/checked_file.h"
#include "platform/platform.h"
#include "format/format.h"

constexpr uint32_t OwnPathSize = PathBufferSize;

struct LoadedPackage {
  char path[OwnPathSize];  // the file that carries the package
  CheckedFile file;        // open from LocatePackage to the end of the run
  PackageHeader header;
  int64_t payloadRemaining;  // payload bytes still to be read
  // Salvage: the digest did not match (damaged), or there was no trailer
  // to find the package by (cut: the payload runs to the file's end).
  bool damaged;
  bool cut;
};

// Closes the file, clears the header; the path stays.
void ResetPackage(LoadedPackage* package);

// Opens package->path, checks trailer, magic and digest (a pass with its own
// progress window on abortFlag), reads the header and the description.
// Returns with the file at the first payload byte and payloadRemaining >= 1;
// a declined description ends the run with exit code 0, every failure with
// FatalError. With salvage, a digest that does not match is a warning
// (damaged), and a package whose trailer does not lead to it is found by its
// header, searched for backwards from the end (cut, and damaged).
void LocatePackage(LoadedPackage* package, std::atomic<int32_t>* abortFlag, bool salvage = false);

// What lies at the end of a file: a package (its trailer names an offset
// whose bytes start with a brand's magic), or not. Every package holds at
// least a header and the trailer. NoRoomForHeader: the magic is there, but
// the header would run into the trailer.
enum class PackageEnd : uint8_t { Package, TooShort, NoMagic, NoRoomForHeader, ReadFailed };
// Reads the trailer of an open file of `size` bytes and the magic at the
// offset it names.
PackageEnd ReadPackageEnd(FileHandle file, int64_t size, PackageTrailer* trailer);
// The same for the file at `path`, without a run: whether a package is
// appended to it (ReadFailed also when it cannot be opened).
PackageEnd ProbePackage(const char* path);

// After the first MaxDescriptionSize bytes of a longer description.
constexpr const char* DescriptionCutNote =
    "\r\n\r\n(The rest of the description is left out: only its first 1 MiB is shown.)\r\n";

// The description block's text: decompressed with the block's sizes, at most
// textSize bytes, NUL-terminated (free() it); null when the bzip2 data is
// damaged, truncated, or longer than textSize. Of a text longer than
// MaxDescriptionSize only that much is decompressed, and DescriptionCutNote
// follows it, so a description bomb costs no more than the cap.
char* DecompressDescription(const uint8_t* compressed, uint32_t compressedSize, uint32_t textSize);
