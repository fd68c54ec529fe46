// The package's bytes, written down once: little-endian fields, the trailer,
// the header with its CipherParams, the description block, the key-file
// layout and the entry stream's tags and records. The extractor, pack and
// the tests all read and write the format through this header; no offset
// literal of the format lives anywhere else.
//
// A package file:
//   0 .. P-1      the extractor executable (covered by the digest)
//   P .. P+59     PackageHeader
//   P+60 ..       DescriptionBlock (when FlagDescription is set)
//   .. S-21       encrypted payload, at least one byte
//   S-20 .. S-1   PackageTrailer: MD5 of bytes 0 .. S-21, then P (u32)
// All integers are little-endian.
#pragma once

#include <cstdint>

// --- little-endian fields ---------------------------------------------------
inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32; }
inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
  StoreLe32(p, uint32_t(v));
  StoreLe32(p + 4, uint32_t(v >> 32));
}

// --- trailer: the last 20 bytes of the file ------------------------------------
constexpr uint32_t PackageTrailerSize = 20;
struct PackageTrailer {
  uint8_t digest[16];      // MD5 of every byte before the trailer
  uint32_t packageOffset;  // P, from the start of the file
};
void DecodeTrailer(const uint8_t in[PackageTrailerSize], PackageTrailer* trailer);
void EncodeTrailer(const PackageTrailer& trailer, uint8_t out[PackageTrailerSize]);

// --- header: 60 bytes at P ------------------------------------------------------
constexpr uint32_t MagicTorvane = 0x5654E2E8;   // bytes E8 E2 54 56
constexpr uint32_t MagicPellmoor = 0x4D50E2E8;  // bytes E8 E2 50 4D
constexpr uint32_t MagicSize = 4;

constexpr uint32_t FlagSummary = 1;      // show the summary after the last file
constexpr uint32_t FlagDescription = 2;  // a description block follows the header

// CipherMode values; any other value passes the blocks on unchanged.
constexpr uint32_t CipherModeEcb = 2;
constexpr uint32_t CipherModeCbc = 3;
constexpr uint32_t CipherModeCfb = 4;
constexpr uint32_t CipherModeOfb = 5;
constexpr uint32_t EeeFlagEee = 1;  // any other EeeFlag value: EDE

struct CipherParams {
  uint32_t word0;       // not interpreted
  uint32_t BlockSize;   // 8 for Triple-DES
  uint32_t word2;       // not interpreted
  uint32_t EeeFlag;     // EeeFlagEee: the middle pass encrypts; else it decrypts
  uint32_t CipherMode;  // CipherMode* above
};

constexpr uint32_t PackageHeaderSize = 60;
struct PackageHeader {
  uint32_t magic;
  uint32_t PackageFlags;
  CipherParams cipher;
  uint8_t KeyFileId[16];
  uint8_t KeyId[16];
};
void DecodeHeader(const uint8_t in[PackageHeaderSize], PackageHeader* header);
void EncodeHeader(const PackageHeader& header, uint8_t out[PackageHeaderSize]);
inline bool IsPackageMagic(uint32_t magic) { return magic == MagicTorvane || magic == MagicPellmoor; }

// --- description block, right after the header when FlagDescription is set -------
// T (u32, the text's length), Z (u32, the compressed length), then Z bytes of
// one bzip2 stream that decompresses to the T bytes of the text.
constexpr uint32_t DescriptionSizesSize = 8;
struct DescriptionSizes {
  uint32_t textSize;
  uint32_t compressedSize;
};
void DecodeDescriptionSizes(const uint8_t in[DescriptionSizesSize], DescriptionSizes* sizes);
// The most of a description an extractor shows (and decompresses): far more
// than any dialog shows, and a bound on what a forged block can make it
// allocate. pack warns of a longer one.
constexpr uint32_t MaxDescriptionSize = 1u << 20;
void EncodeDescriptionSizes(const DescriptionSizes& sizes, uint8_t out[DescriptionSizesSize]);

// --- key identifiers (whole 16-byte KeyId values) -------------------------------
constexpr uint32_t KeyIdSize = 16;
extern const uint8_t KeyIdPassword[KeyIdSize];  // F1 31 + 14 zeros: a password
extern const uint8_t KeyIdRawKey[KeyIdSize];    // E2 AF 01 + 13 zeros: a raw key
extern const uint8_t KeyIdInvalid[KeyIdSize];   // 16 x FF: no usable key
// Any other KeyId names a record of a key file.

// --- key file ---------------------------------------------------------------------
//   0    16  signature
//   16    2  version, at most MaxKeyFileVersion
//   18   32  (not read)
//   50   16  fileId, equal to the package's KeyFileId
//   66  512  (not read)
//   578      records: 16-byte recordId, 512 bytes of key data whose first
//            21 bytes are the key material
extern const uint8_t KeyFileSignature[16];
constexpr uint32_t KeyFileVersionOffset = 16;
constexpr uint32_t KeyFileIdOffset = 50;
constexpr uint32_t KeyFileHeaderSize = 578;
constexpr uint32_t KeyRecordIdSize = 16;
constexpr uint32_t KeyRecordDataSize = 512;
constexpr uint32_t KeyRecordSize = KeyRecordIdSize + KeyRecordDataSize;
constexpr uint32_t KeyMaterialSize = 21;  // three 56-bit DES keys
constexpr uint32_t MaxKeyFileVersion = 512;
constexpr uint16_t KeyFileVersionWritten = 0x0200;

struct KeyFileHeader {
  bool signatureMatches;
  uint16_t version;
  uint8_t fileId[16];
};
void DecodeKeyFileHeader(const uint8_t in[KeyFileHeaderSize], KeyFileHeader* header);
// Signature, version and fileId; every other byte zero.
void EncodeKeyFileHeader(uint16_t version, const uint8_t fileId[16], uint8_t out[KeyFileHeaderSize]);

// --- payload framing ----------------------------------------------------------------
// The payload is read in chunks of this size, and decrypted in a buffer of
// this size: where its edges fall is part of how the payload is judged.
constexpr uint32_t ChunkSize = 16384;
// The plaintext's first byte p (0..MaxPrefix) counts a prefix of p bytes,
// itself included, that is dropped; its last byte N (0..block size) counts
// padding that is dropped.
constexpr uint32_t MaxPrefix = 33;
// The IV: the chaining register holds E(KeyId bytes 0..7), KeyId bytes
// 8..15, then zeros.
constexpr uint32_t ChainingRegisterSize = 128;

// --- entry stream -----------------------------------------------------------------
// A plain sequence of entries, each starting with a 4-byte tag (no header,
// count or end marker):
//   EntryTagFile   AB 4F 25 7A  FileRecord, dataSize (u64), dataSize bytes
//   EntryTagDir    AE 4F 25 7A  DirectoryRecord; the directory becomes current
//   EntryTagEndDir AE 4F 25 FA  its parent becomes current again
// File data: a compression flag byte (0 stored, anything else bzip2), then
// the content as is or one complete bzip2 stream. An empty file (dataSize 0)
// has not even the flag.
constexpr uint32_t EntryTagFile = 0x7A254FAB;
constexpr uint32_t EntryTagDir = 0x7A254FAE;
constexpr uint32_t EntryTagEndDir = 0xFA254FAE;
constexpr uint32_t EntryTagSize = 4;
constexpr uint32_t FileDataSizeSize = 8;
constexpr uint8_t FileDataStored = 0;
constexpr uint8_t FileDataBzip2 = 1;  // as written; any nonzero flag reads as bzip2

// DirectoryRecord: attributes u32, nameLength u16, then nameLength UTF-16LE
// units. FileRecord: attributes u32, creation, last-access and last-write
// FILETIMEs (u64 each), nameLength u16, the name.
constexpr uint32_t DirectoryRecordFixedSize = 6;
constexpr uint32_t FileRecordFixedSize = 30;

struct EntryRecord {
  uint32_t attributes;
  uint64_t creation;  // FILETIMEs; zero in a DirectoryRecord
  uint64_t lastAccess;
  uint64_t lastWrite;
  uint16_t nameLength;  // UTF-16 units that follow the fixed part
};
inline uint32_t RecordFixedSize(bool isFile) { return isFile ? FileRecordFixedSize : DirectoryRecordFixedSize; }
// The fixed part of a record (RecordFixedSize bytes).
void DecodeRecord(const uint8_t* in, bool isFile, EntryRecord* record);
void EncodeRecord(const EntryRecord& record, bool isFile, uint8_t* out);
