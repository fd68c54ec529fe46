// Package layout: the package appended to the extractor executable, found
// through the 20-byte trailer at the end of the file, checked with an MD5
// digest over everything before the trailer.
//
//   0 .. P-1      the executable (covered by the digest)
//   P .. P+59     PackageHeader
//   P+60 ..       description block (when FlagDescription is set)
//   .. S-21       encrypted payload, at least one byte
//   S-20 .. S-5   MD5 of bytes 0 .. S-21
//   S-4 .. S-1    P, unsigned 32-bit
//
// All integers little-endian.
#pragma once

#include <cstdint>

constexpr uint32_t MagicTorvane = 0x5654E2E8;   // bytes E8 E2 54 56
constexpr uint32_t MagicPellmoor = 0x4D50E2E8;  // bytes E8 E2 50 4D

constexpr uint32_t FlagSummary = 1;      // show the summary after the last file
constexpr uint32_t FlagDescription = 2;  // a description block follows the header

constexpr uint32_t PackageHeaderSize = 60;
constexpr uint32_t PackageTrailerSize = 20;
constexpr uint32_t ChunkSize = 16384;  // read size of both passes

// Cipher mode values of CipherParams.
constexpr uint32_t CipherModeEcb = 2;
constexpr uint32_t CipherModeCbc = 3;
constexpr uint32_t CipherModeCfb = 4;
constexpr uint32_t CipherModeOfb = 5;

struct CipherParams {
  uint32_t word0;       // not interpreted
  uint32_t BlockSize;   // 8 for Triple-DES
  uint32_t word2;       // not interpreted
  uint32_t EeeFlag;     // 1: EEE, anything else: EDE
  uint32_t CipherMode;  // CipherMode* above; other values pass blocks unchanged
};

struct PackageHeader {
  uint32_t magic;
  uint32_t PackageFlags;
  CipherParams cipher;
  uint8_t KeyFileId[16];
  uint8_t KeyId[16];
};

constexpr uint32_t OwnPathSize = 260;
// Full path of the file that carries the package (the running executable,
// or the package named on the command line of the terminal extractor).
extern char OwnPath[OwnPathSize];

// The loaded header, process-wide for the whole run.
extern PackageHeader Package;

// Payload bytes still to be read in the current pass.
extern int64_t PayloadRemaining;

// Opens OwnPath (the extractor's own file), checks trailer, magic and digest, reads the header and
// the description. Returns with PackageFile at the first payload byte and
// PayloadRemaining >= 1; otherwise the process has ended (exit 0 when the
// description was declined).
void LocatePackage();
void VerifyIntegrity();
// True when there is no description or the user accepted it.
bool ReadDescription();

// Little-endian field access.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32; }
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
