#include "format/format.h"

#include <cstring>

const uint8_t KeyIdPassword[KeyIdSize] = {0xF1, 0x31};
const uint8_t KeyIdRawKey[KeyIdSize] = {0xE2, 0xAF, 0x01};
const uint8_t KeyIdInvalid[KeyIdSize] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t KeyFileSignature[16] = {0xF2, 0x1A, 0xF1, 0x82, 0x8F, 0xD7, 0xD2, 0x11,
                                      0xBA, 0xA1, 0xD7, 0xCD, 0xF1, 0x57, 0x92, 0x31};

namespace {

// Field offsets of the header and of its CipherParams.
constexpr uint32_t HeaderMagic = 0;
constexpr uint32_t HeaderFlags = 4;
constexpr uint32_t HeaderCipher = 8;  // five u32 words
constexpr uint32_t HeaderKeyFileId = 28;
constexpr uint32_t HeaderKeyId = 44;

// Field offsets of the trailer.
constexpr uint32_t TrailerDigest = 0;
constexpr uint32_t TrailerOffset = 16;

// Field offsets of the records' fixed parts.
constexpr uint32_t RecordAttributes = 0;
constexpr uint32_t FileRecordCreation = 4;
constexpr uint32_t FileRecordLastAccess = 12;
constexpr uint32_t FileRecordLastWrite = 20;
// nameLength is the last field of either fixed part.

}  // namespace

void DecodeTrailer(const uint8_t in[PackageTrailerSize], PackageTrailer* trailer) {
  std::memcpy(trailer->digest, in + TrailerDigest, 16);
  trailer->packageOffset = LoadLe32(in + TrailerOffset);
}

void EncodeTrailer(const PackageTrailer& trailer, uint8_t out[PackageTrailerSize]) {
  std::memcpy(out + TrailerDigest, trailer.digest, 16);
  StoreLe32(out + TrailerOffset, trailer.packageOffset);
}

void DecodeHeader(const uint8_t in[PackageHeaderSize], PackageHeader* header) {
  header->magic = LoadLe32(in + HeaderMagic);
  header->PackageFlags = LoadLe32(in + HeaderFlags);
  const uint8_t* words = in + HeaderCipher;
  header->cipher.word0 = LoadLe32(words);
  header->cipher.BlockSize = LoadLe32(words + 4);
  header->cipher.word2 = LoadLe32(words + 8);
  header->cipher.EeeFlag = LoadLe32(words + 12);
  header->cipher.CipherMode = LoadLe32(words + 16);
  std::memcpy(header->KeyFileId, in + HeaderKeyFileId, 16);
  std::memcpy(header->KeyId, in + HeaderKeyId, 16);
}

void EncodeHeader(const PackageHeader& header, uint8_t out[PackageHeaderSize]) {
  StoreLe32(out + HeaderMagic, header.magic);
  StoreLe32(out + HeaderFlags, header.PackageFlags);
  uint8_t* words = out + HeaderCipher;
  StoreLe32(words, header.cipher.word0);
  StoreLe32(words + 4, header.cipher.BlockSize);
  StoreLe32(words + 8, header.cipher.word2);
  StoreLe32(words + 12, header.cipher.EeeFlag);
  StoreLe32(words + 16, header.cipher.CipherMode);
  std::memcpy(out + HeaderKeyFileId, header.KeyFileId, 16);
  std::memcpy(out + HeaderKeyId, header.KeyId, 16);
}

void DecodeDescriptionSizes(const uint8_t in[DescriptionSizesSize], DescriptionSizes* sizes) {
  sizes->textSize = LoadLe32(in);
  sizes->compressedSize = LoadLe32(in + 4);
}

void EncodeDescriptionSizes(const DescriptionSizes& sizes, uint8_t out[DescriptionSizesSize]) {
  StoreLe32(out, sizes.textSize);
  StoreLe32(out + 4, sizes.compressedSize);
}

void DecodeKeyFileHeader(const uint8_t in[KeyFileHeaderSize], KeyFileHeader* header) {
  header->signatureMatches = std::memcmp(in, KeyFileSignature, 16) == 0;
  header->version = LoadLe16(in + KeyFileVersionOffset);
  std::memcpy(header->fileId, in + KeyFileIdOffset, 16);
}

void EncodeKeyFileHeader(uint16_t version, const uint8_t fileId[16], uint8_t out[KeyFileHeaderSize]) {
  std::memset(out, 0, KeyFileHeaderSize);
  std::memcpy(out, KeyFileSignature, 16);
  StoreLe16(out + KeyFileVersionOffset, version);
  std::memcpy(out + KeyFileIdOffset, fileId, 16);
}

void DecodeRecord(const uint8_t* in, bool isFile, EntryRecord* record) {
  record->attributes = LoadLe32(in + RecordAttributes);
  record->creation = isFile ? LoadLe64(in + FileRecordCreation) : 0;
  record->lastAccess = isFile ? LoadLe64(in + FileRecordLastAccess) : 0;
  record->lastWrite = isFile ? LoadLe64(in + FileRecordLastWrite) : 0;
  record->nameLength = LoadLe16(in + RecordFixedSize(isFile) - 2);
}

void EncodeRecord(const EntryRecord& record, bool isFile, uint8_t* out) {
  StoreLe32(out + RecordAttributes, record.attributes);
  if (isFile) {
    StoreLe64(out + FileRecordCreation, record.creation);
    StoreLe64(out + FileRecordLastAccess, record.lastAccess);
    StoreLe64(out + FileRecordLastWrite, record.lastWrite);
  }
  StoreLe16(out + RecordFixedSize(isFile) - 2, record.nameLength);
}
