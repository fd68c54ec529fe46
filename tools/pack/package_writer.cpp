#include "tools/pack/package_writer.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>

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
  Bytes out;
  PayloadEncryptor encryptor(key, options);
  encryptor.Write(entryStream.data(), entryStream.size(), &out);
  encryptor.Finish(&out);
  return out;
}

// --- package -----------------------------------------------------------------------

void UseKey(PackageOptions* package, const PackKey& key, const PayloadOptions& payload) {
  std::memcpy(package->keyId, key.keyId, 16);
  std::memcpy(package->keyFileId, key.keyFileId, 16);
  package->cipher.EeeFlag = payload.eeeFlag;
  package->cipher.CipherMode = payload.cipherMode;
}

Bytes BuildPackage(const PackageOptions& options) {
  Bytes out;
  PackageStream stream;
  stream.Begin(options, &out);
  stream.Payload(options.payload.data(), options.payload.size(), &out);
  stream.Finish(&out);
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
  Bytes out;
  Bzip2Encoder encoder(level);
  if (!encoder.Write(data.data(), data.size(), &out) || !encoder.Finish(&out)) return Bytes();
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

void EntryStreamWriter::FileRecord(const std::string& name, uint64_t dataSize, uint32_t attributes,
                                   FileTimes times) {
  Tag(EntryTagFile);
  Record(EntryRecord{attributes, times.creation, times.lastAccess, times.lastWrite, 0}, true, name);
  AppendLe64(&bytes_, dataSize);
}

void EntryStreamWriter::RawFile(const std::string& name, const Bytes& data, uint32_t attributes,
                                FileTimes times) {
  FileRecord(name, data.size(), attributes, times);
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

Bytes EntryStreamWriter::Take() {
  Bytes taken;
  taken.swap(bytes_);
  return taken;
}

// --- streaming -----------------------------------------------------------------------

struct Bzip2Encoder::Stream {
  bz_stream bz;
};

Bzip2Encoder::Bzip2Encoder(int level) : stream_(new Stream()) {
  ok_ = BZ2_bzCompressInit(&stream_->bz, level, 0, 0) == BZ_OK;
}

Bzip2Encoder::~Bzip2Encoder() {
  if (ok_) BZ2_bzCompressEnd(&stream_->bz);
  delete stream_;
}

// Runs libbz2 until it has taken all its input (BZ_RUN) or ended the
// stream (BZ_FINISH), appending what it makes.
bool Bzip2Encoder::Run(int action, Bytes* out) {
  bz_stream* bz = &stream_->bz;
  for (;;) {
    char buffer[65536];
    bz->next_out = buffer;
    bz->avail_out = sizeof buffer;
    int result = BZ2_bzCompress(bz, action);
    Append(out, reinterpret_cast<const uint8_t*>(buffer), sizeof buffer - bz->avail_out);
    if (action == BZ_FINISH ? result == BZ_STREAM_END : (result == BZ_RUN_OK && bz->avail_in == 0)) return true;
    if (result != BZ_RUN_OK && result != BZ_FINISH_OK) return false;
  }
}

bool Bzip2Encoder::Write(const uint8_t* data, size_t size, Bytes* out) {
  // libbz2 counts its input in unsigned int.
  while (ok_ && size > 0) {
    unsigned piece = size < (1u << 30) ? unsigned(size) : (1u << 30);
    stream_->bz.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    stream_->bz.avail_in = piece;
    ok_ = Run(BZ_RUN, out);
    data += piece;
    size -= piece;
  }
  return ok_;
}

bool Bzip2Encoder::Finish(Bytes* out) {
  if (!ok_) return false;
  stream_->bz.avail_in = 0;
  ok_ = Run(BZ_FINISH, out);
  return ok_;
}

PayloadEncryptor::PayloadEncryptor(const PackKey& key, const PayloadOptions& options)
    : options_(options), encrypt_(options.cipherMode >= CipherModeEcb && options.cipherMode <= CipherModeOfb) {
  // The builder's own cipher context, primed as the extractor primes its own.
  if (encrypt_) {
    BlockModeStart(&cipher_, key.material, KeyMaterialSize, options.eeeFlag == EeeFlagEee, options.cipherMode,
                   key.keyId);
  }
  if (options.prefixLength > 0) {
    pending_.push_back(options.prefixByte.value_or(uint8_t(options.prefixLength)));
    for (uint32_t i = 1; i < options.prefixLength; ++i) {
      bool given = options.prefixBytes && i - 1 < options.prefixBytes->size();
      pending_.push_back(given ? (*options.prefixBytes)[i - 1] : uint8_t(0x5A ^ i));
    }
  } else if (options.prefixByte) {
    pending_.push_back(*options.prefixByte);
  }
}

PayloadEncryptor::~PayloadEncryptor() {
  if (encrypt_) BlockModeWipe(&cipher_);
}

// Moves the whole blocks of what is pending onto out (from `start` on),
// encrypted; the rest stays pending.
void PayloadEncryptor::Blocks(Bytes* out, size_t start) {
  size_t whole = (out->size() - start) / TripleDesBlockSize * TripleDesBlockSize;
  pending_.assign(out->begin() + ptrdiff_t(start + whole), out->end());
  out->resize(start + whole);
  // EncryptBlocks counts in u32: a piece at a time.
  for (size_t at = start; at < out->size();) {
    size_t blocks = std::min<size_t>((out->size() - at) / TripleDesBlockSize, 1u << 28);
    if (encrypt_) EncryptBlocks(&cipher_, out->data() + at, uint32_t(blocks));
    at += blocks * TripleDesBlockSize;
  }
}

void PayloadEncryptor::Write(const uint8_t* data, size_t size, Bytes* out) {
  size_t start = out->size();
  out->insert(out->end(), pending_.begin(), pending_.end());
  Append(out, data, size);
  Blocks(out, start);
}

void PayloadEncryptor::Finish(Bytes* out) {
  uint32_t padding = options_.paddingLength;
  // Up to a whole block: only whole blocks have left pending_.
  if (padding == 0) padding = uint32_t(8 - pending_.size() % 8);  // 1..8
  Bytes tail(padding, uint8_t(padding));
  if (options_.paddingByte) tail.back() = *options_.paddingByte;
  Write(tail.data(), tail.size(), out);
  // A last partial block (damage) is stored as it is.
  out->insert(out->end(), pending_.begin(), pending_.end());
  pending_.clear();
  if (encrypt_) BlockModeWipe(&cipher_);
  encrypt_ = false;
}

void PackageStream::Emit(const uint8_t* data, size_t size, Bytes* out) {
  // Md5Update takes 32-bit lengths; feed in pieces.
  for (size_t at = 0; at < size; at += 1u << 30) {
    size_t piece = std::min<size_t>(size - at, 1u << 30);
    Md5Update(&md5_, data + at, uint32_t(piece));
  }
  Append(out, data, size);
}

void PackageStream::Begin(const PackageOptions& options, Bytes* out) {
  Md5Init(&md5_);
  packageOffset_ = options.packageOffset.value_or(uint32_t(options.stub.size()));
  corruptDigest_ = options.corruptDigest;
  Emit(options.stub.data(), options.stub.size(), out);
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
  Emit(headerBytes, PackageHeaderSize, out);
  if (flags & FlagDescription) {
    const std::string text = options.description.value_or("");
    Bytes compressed = options.descriptionData.value_or(Bzip2Compress(Bytes(text.begin(), text.end())));
    DescriptionSizes sizes = {options.descriptionTextSize.value_or(uint32_t(text.size())),
                              options.descriptionCompressedSize.value_or(uint32_t(compressed.size()))};
    uint8_t sizeBytes[DescriptionSizesSize];
    EncodeDescriptionSizes(sizes, sizeBytes);
    Emit(sizeBytes, DescriptionSizesSize, out);
    Emit(compressed.data(), compressed.size(), out);
  }
}

void PackageStream::Payload(const uint8_t* data, size_t size, Bytes* out) { Emit(data, size, out); }

void PackageStream::Finish(Bytes* out) {
  PackageTrailer trailer;
  Md5Final(&md5_, trailer.digest);
  if (corruptDigest_) trailer.digest[0] ^= 0x01;
  trailer.packageOffset = packageOffset_;
  uint8_t trailerBytes[PackageTrailerSize];
  EncodeTrailer(trailer, trailerBytes);
  Append(out, trailerBytes, PackageTrailerSize);
}
