#include "tools/pack/package_writer.h"

#include <bzlib.h>

#include <cstring>

#include "crypto/key_acquisition.h"
#include "crypto/md5.h"
#include "crypto/triple_des.h"
#include "platform/platform.h"
#include "ui/password.h"

void AppendLe16(Bytes* out, uint16_t value) {
  out->push_back(uint8_t(value));
  out->push_back(uint8_t(value >> 8));
}

void AppendLe32(Bytes* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(value >> (8 * i)));
}

void AppendLe64(Bytes* out, uint64_t value) {
  AppendLe32(out, uint32_t(value));
  AppendLe32(out, uint32_t(value >> 32));
}

static void Append(Bytes* out, const uint8_t* data, size_t size) { out->insert(out->end(), data, data + size); }

// --- key ------------------------------------------------------------------------

bool PasswordKey(const std::string& password, PackKey* key) {
  char entry[MaxPasswordLength + 1] = "";
  uint32_t length = uint32_t(password.size());
  if (length <= MaxPasswordLength) std::memcpy(entry, password.data(), length);
  if (AcceptPasswordEntry(entry, length) != 0) return false;
  std::memset(key, 0, sizeof *key);
  std::memcpy(key->keyId, KeyIdPassword, 16);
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
  Bytes out;
  Append(&out, KeyFileSignature, 16);
  AppendLe16(&out, version);
  out.resize(out.size() + 32, 0);
  Append(&out, fileId, 16);
  out.resize(out.size() + 512, 0);
  for (const KeyFileRecord& record : records) {
    Append(&out, record.recordId, 16);
    Append(&out, record.material, 21);
    out.resize(out.size() + 512 - 21, 0);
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

  // The cipher reads its pass order from the loaded header.
  uint32_t savedEee = Package.cipher.EeeFlag;
  Package.cipher.EeeFlag = options.eeeFlag;
  TripleDesSetKey(key.material, 21);
  uint8_t reg[8];
  std::memcpy(reg, key.keyId, 8);
  TripleDesEncryptBlock(reg, reg);  // the IV, as the extractor primes it

  Bytes cipher(plain.size());
  for (size_t at = 0; at + 8 <= plain.size(); at += 8) {
    uint8_t block[8];
    std::memcpy(block, &plain[at], 8);
    switch (mode) {
      case CipherModeEcb:
        TripleDesEncryptBlock(block, block);
        break;
      case CipherModeCbc:
        for (int i = 0; i < 8; ++i) block[i] ^= reg[i];
        TripleDesEncryptBlock(block, block);
        std::memcpy(reg, block, 8);
        break;
      case CipherModeCfb:
        for (int i = 0; i < 8; ++i) block[i] ^= reg[i];
        TripleDesEncryptBlock(block, reg);
        break;
      case CipherModeOfb:
        for (int i = 0; i < 8; ++i) block[i] ^= reg[i];
        TripleDesEncryptBlock(reg, reg);
        break;
    }
    std::memcpy(&cipher[at], block, 8);
  }
  TripleDesWipe();
  Package.cipher.EeeFlag = savedEee;
  return cipher;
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
  AppendLe32(&out, options.magic);
  AppendLe32(&out, flags);
  AppendLe32(&out, options.cipher.word0);
  AppendLe32(&out, options.cipher.BlockSize);
  AppendLe32(&out, options.cipher.word2);
  AppendLe32(&out, options.cipher.EeeFlag);
  AppendLe32(&out, options.cipher.CipherMode);
  Append(&out, options.keyFileId, 16);
  Append(&out, options.keyId, 16);
  if (flags & FlagDescription) {
    const std::string text = options.description.value_or("");
    Bytes compressed = options.descriptionData.value_or(Bzip2Compress(Bytes(text.begin(), text.end())));
    AppendLe32(&out, options.descriptionTextSize.value_or(uint32_t(text.size())));
    AppendLe32(&out, options.descriptionCompressedSize.value_or(uint32_t(compressed.size())));
    out.insert(out.end(), compressed.begin(), compressed.end());
  }
  out.insert(out.end(), options.payload.begin(), options.payload.end());

  uint8_t digest[16];
  Md5Context md5;
  Md5Init(&md5);
  // Md5Update takes 32-bit lengths; feed in pieces.
  for (size_t at = 0; at < out.size(); at += 1u << 30) {
    size_t piece = out.size() - at < (1u << 30) ? out.size() - at : (1u << 30);
    Md5Update(&md5, out.data() + at, uint32_t(piece));
  }
  Md5Final(&md5, digest);
  if (options.corruptDigest) digest[0] ^= 0x01;
  Append(&out, digest, 16);
  AppendLe32(&out, options.packageOffset.value_or(offset));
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

Bytes Bzip2Compress(const Bytes& data) {
  // bzip2's documented bound: 1% larger plus 600 bytes.
  unsigned int capacity = unsigned(data.size() + data.size() / 100 + 600);
  Bytes out(capacity);
  char* source = data.empty() ? const_cast<char*>("") : reinterpret_cast<char*>(const_cast<uint8_t*>(data.data()));
  int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &capacity, source,
                                        unsigned(data.size()), 9, 0, 0);
  if (result != BZ_OK) return Bytes();
  out.resize(capacity);
  return out;
}

void EntryStreamWriter::Tag(uint32_t tag) { AppendLe32(&bytes_, tag); }

void EntryStreamWriter::Name(const std::string& name) {
  Bytes wide = Utf8ToUtf16Le(name);
  AppendLe16(&bytes_, uint16_t(wide.size() / 2));
  bytes_.insert(bytes_.end(), wide.begin(), wide.end());
}

void EntryStreamWriter::Directory(const std::string& name, uint32_t attributes) {
  Tag(EntryTagDir);
  AppendLe32(&bytes_, attributes);
  Name(name);
}

void EntryStreamWriter::EndDirectory() { Tag(EntryTagEndDir); }

void EntryStreamWriter::RawFile(const std::string& name, const Bytes& data, uint32_t attributes,
                                FileTimes times) {
  Tag(EntryTagFile);
  AppendLe32(&bytes_, attributes);
  AppendLe64(&bytes_, times.creation);
  AppendLe64(&bytes_, times.lastAccess);
  AppendLe64(&bytes_, times.lastWrite);
  Name(name);
  AppendLe64(&bytes_, data.size());
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void EntryStreamWriter::File(const std::string& name, const Bytes& content, Compression compression,
                             uint32_t attributes, FileTimes times) {
  Bytes data;
  Bytes packed;
  if (compression != Compression::Stored) packed = Bzip2Compress(content);
  bool useBzip2 = compression == Compression::Bzip2 ||
                  (compression == Compression::Auto && !packed.empty() && packed.size() < content.size());
  if (useBzip2) {
    data.push_back(1);
    data.insert(data.end(), packed.begin(), packed.end());
  } else {
    data.push_back(0);
    data.insert(data.end(), content.begin(), content.end());
  }
  RawFile(name, data, attributes, times);
}

void EntryStreamWriter::Raw(const Bytes& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
