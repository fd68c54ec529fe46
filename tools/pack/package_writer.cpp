#include "tools/pack/package_writer.h"

#include <bzlib.h>

#include <cstring>

#include "crypto/block_modes.h"
#include "crypto/md5.h"
#include "crypto/password_key.h"
#include "platform/platform.h"
#include "ui/password.h"

static void Append(Bytes* out, const uint8_t* data, size_t size) { out->insert(out->end(), data, data + size); }

void AppendLe16(Bytes* out, uint16_t value) {
  uint8_t bytes[2];
  StoreLe16(bytes, value);
  Append(out, bytes, sizeof bytes);
}

void AppendLe32(Bytes* out, uint32_t value) {
  uint8_t bytes[4];
  StoreLe32(bytes, value);
  Append(out, bytes, sizeof bytes);
}

void AppendLe64(Bytes* out, uint64_t value) {
  uint8_t bytes[8];
  StoreLe64(bytes, value);
  Append(out, bytes, sizeof bytes);
}

// --- key ------------------------------------------------------------------------

bool PasswordKey(const std::string& password, PackKey* key) {
  char entry[MaxPasswordLength + 1] = "";
  uint32_t length = uint32_t(password.size());
  if (length <= MaxPasswordLength) std::memcpy(entry, password.data(), length);
  if (AcceptPasswordEntry(entry, length) != 0) return false;
  std::memset(key, 0, sizeof *key);
  std::memcpy(key->keyId, KeyIdPassword, KeyIdSize);
  uint8_t digest[16];
  DigestPassword(EnteredPassword, digest);
  ReleaseEnteredPassword();
  std::memcpy(key->material, digest, 16);
  return true;
}

PackKey KeyFileKey(const uint8_t keyFileId[16], const uint8_t recordId[16], const uint8_t material[21]) {
  PackKey key;
  std::memcpy(key.keyId, recordId, 16);
  std::memcpy(key.keyFileId, keyFileId, 16);
  std::memcpy(key.material, material, 21);
  return key;
}

Bytes BuildKeyFile(const uint8_t fileId[16], const std::vector<KeyFileRecord>& records, uint16_t version) {
  Bytes out(KeyFileHeaderSize);
  EncodeKeyFileHeader(version, fileId, out.data());
  for (const KeyFileRecord& record : records) {
    Append(&out, record.recordId, KeyRecordIdSize);
    Append(&out, record.material, KeyMaterialSize);
    out.resize(out.size() + KeyRecordDataSize - KeyMaterialSize, 0);
  }
  return out;
}

// --- payload ---------------------------------------------------------------------

Bytes EncryptPayload(const Bytes& entryStream, const PackKey& key, const PayloadOptions& options) {
  Bytes plain;
  if (options.prefixLength > 0) {
    plain.push_back(options.prefixByte.value_or(uint8_t(options.prefixLength)));
    for (uint32_t i = 1; i < options.prefixLength; ++i) {
      bool given = options.prefixBytes && i - 1 < options.prefixBytes->size();
      plain.push_back(given ? (*options.prefixBytes)[i - 1] : uint8_t(0x5A ^ i));
    }
  } else if (options.prefixByte) {
    plain.push_back(*options.prefixByte);
  }
  plain.insert(plain.end(), entryStream.begin(), entryStream.end());
  uint32_t padding = options.paddingLength;
  if (padding == 0) padding = 8 - plain.size() % 8;  // 1..8
  for (uint32_t i = 0; i < padding; ++i) plain.push_back(uint8_t(padding));
  if (options.paddingByte) plain.back() = *options.paddingByte;

  uint32_t mode = options.cipherMode;
  if (mode < CipherModeEcb || mode > CipherModeOfb) return plain;

  // The builder's own cipher context, primed as the extractor primes its own.
  BlockModeContext cipher;
  BlockModeStart(&cipher, key.material, KeyMaterialSize, options.eeeFlag == EeeFlagEee, mode, key.keyId);
  EncryptBlocks(&cipher, plain.data(), uint32_t(plain.size() / TripleDesBlockSize));
  BlockModeWipe(&cipher);
  return plain;
}

// --- package -----------------------------------------------------------------------

void UseKey(PackageOptions* package, const PackKey& key, const PayloadOptions& payload) {
  std::memcpy(package->keyId, key.keyId, 16);
  std::memcpy(package->keyFileId, key.keyFileId, 16);
  package->cipher.EeeFlag = payload.eeeFlag;
  package->cipher.CipherMode = payload.cipherMode;
}

Bytes BuildPackage(const PackageOptions& options) {
  Bytes out = options.stub;
  uint32_t offset = uint32_t(out.size());
  uint32_t flags = options.flags;
  if (options.description) flags |= FlagDescription;
  PackageHeader header;
  header.magic = options.magic;
  header.PackageFlags = flags;
  header.cipher = options.cipher;
  std::memcpy(header.KeyFileId, options.keyFileId, KeyIdSize);
  std::memcpy(header.KeyId, options.keyId, KeyIdSize);
  uint8_t headerBytes[PackageHeaderSize];
  EncodeHeader(header, headerBytes);
  Append(&out, headerBytes, PackageHeaderSize);
  if (flags & FlagDescription) {
    const std::string text = options.description.value_or("");
    Bytes compressed = options.descriptionData.value_or(Bzip2Compress(Bytes(text.begin(), text.end())));
    DescriptionSizes sizes = {options.descriptionTextSize.value_or(uint32_t(text.size())),
                              options.descriptionCompressedSize.value_or(uint32_t(compressed.size()))};
    uint8_t sizeBytes[DescriptionSizesSize];
    EncodeDescriptionSizes(sizes, sizeBytes);
    Append(&out, sizeBytes, DescriptionSizesSize);
    out.insert(out.end(), compressed.begin(), compressed.end());
  }
  out.insert(out.end(), options.payload.begin(), options.payload.end());

  PackageTrailer trailer;
  Md5Context md5;
  Md5Init(&md5);
  // Md5Update takes 32-bit lengths; feed in pieces.
  for (size_t at = 0; at < out.size(); at += 1u << 30) {
    size_t piece = out.size() - at < (1u << 30) ? out.size() - at : (1u << 30);
    Md5Update(&md5, out.data() + at, uint32_t(piece));
  }
  Md5Final(&md5, trailer.digest);
  if (options.corruptDigest) trailer.digest[0] ^= 0x01;
  trailer.packageOffset = options.packageOffset.value_or(offset);
  uint8_t trailerBytes[PackageTrailerSize];
  EncodeTrailer(trailer, trailerBytes);
  Append(&out, trailerBytes, PackageTrailerSize);
  return out;
}

// --- entry stream -------------------------------------------------------------------

Bytes Utf8ToUtf16Le(const std::string& text) {
  std::vector<uint16_t> units(text.size() + 1);
  int count = PlatformSystemToWide(text.data(), int(text.size()), units.data(), int(units.size()));
  Bytes out;
  for (int i = 0; i < count; ++i) AppendLe16(&out, units[size_t(i)]);
  return out;
}

Bytes Bzip2Compress(const Bytes& data, int level) {
  // bzip2's documented bound: 1% larger plus 600 bytes.
  unsigned int capacity = unsigned(data.size() + data.size() / 100 + 600);
  Bytes out(capacity);
  char* source = data.empty() ? const_cast<char*>("") : reinterpret_cast<char*>(const_cast<uint8_t*>(data.data()));
  int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &capacity, source,
                                        unsigned(data.size()), level, 0, 0);
  if (result != BZ_OK) return Bytes();
  out.resize(capacity);
  return out;
}

void EntryStreamWriter::Tag(uint32_t tag) { AppendLe32(&bytes_, tag); }

void EntryStreamWriter::Record(const EntryRecord& record, bool isFile, const std::string& name) {
  Bytes wide = Utf8ToUtf16Le(name);
  EntryRecord stored = record;
  stored.nameLength = uint16_t(wide.size() / 2);
  uint8_t fixed[FileRecordFixedSize];
  EncodeRecord(stored, isFile, fixed);
  bytes_.insert(bytes_.end(), fixed, fixed + RecordFixedSize(isFile));
  bytes_.insert(bytes_.end(), wide.begin(), wide.end());
}

void EntryStreamWriter::Directory(const std::string& name, uint32_t attributes) {
  Tag(EntryTagDir);
  Record(EntryRecord{attributes, 0, 0, 0, 0}, false, name);
}

void EntryStreamWriter::EndDirectory() { Tag(EntryTagEndDir); }

void EntryStreamWriter::RawFile(const std::string& name, const Bytes& data, uint32_t attributes,
                                FileTimes times) {
  Tag(EntryTagFile);
  Record(EntryRecord{attributes, times.creation, times.lastAccess, times.lastWrite, 0}, true, name);
  AppendLe64(&bytes_, data.size());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void EntryStreamWriter::File(const std::string& name, const Bytes& content, Compression compression,
                             uint32_t attributes, FileTimes times) {
  RawFile(name, FileData(content, compression), attributes, times);
}

Bytes FileData(const Bytes& content, Compression compression) {
  Bytes data;
  Bytes packed;
  if (compression != Compression::Stored) packed = Bzip2Compress(content);
  bool useBzip2 = compression == Compression::Bzip2 ||
                  (compression == Compression::Auto && !packed.empty() && packed.size() < content.size());
  if (useBzip2) {
    data.push_back(FileDataBzip2);
    data.insert(data.end(), packed.begin(), packed.end());
  } else {
    data.push_back(FileDataStored);
    data.insert(data.end(), content.begin(), content.end());
  }
  return data;
}

void EntryStreamWriter::Raw(const Bytes& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
