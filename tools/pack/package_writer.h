// The package builder's library: makes packages (stub + header + optional
// description + encrypted payload + trailer), key files and entry streams,
// and can damage each piece on purpose, so tests can make every package a
// stored file may hold. Whole packages are made in memory; the streaming
// classes at the end make the same bytes piece by piece, for packages of any
// size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/block_modes.h"
#include "crypto/md5.h"
#include "format/format.h"

using Bytes = std::vector<uint8_t>;

// --- key ------------------------------------------------------------------
struct PackKey {
  uint8_t keyId[16];      // KeyIdPassword or a key file record id
  uint8_t keyFileId[16];  // checked against the key file's fileId
  uint8_t material[21];   // Triple-DES key material
};
// A password key: the password is normalised and converted as the extractor
// does. False when nothing is left of it or it is too long.
bool PasswordKey(const std::string& password, PackKey* key);
// A key-file key with the given identifiers and material.
PackKey KeyFileKey(const uint8_t keyFileId[16], const uint8_t recordId[16],
                   const uint8_t material[21]);

// --- key file ---------------------------------------------------------------
struct KeyFileRecord {
  uint8_t recordId[16];
  uint8_t material[21];
};
Bytes BuildKeyFile(const uint8_t fileId[16], const std::vector<KeyFileRecord>& records,
                   uint16_t version = KeyFileVersionWritten);

// --- payload ------------------------------------------------------------------
struct PayloadOptions {
  uint32_t cipherMode = CipherModeCbc;  // other values: stored unencrypted
  uint32_t eeeFlag = 0;                 // 1: EEE, else EDE
  uint32_t prefixLength = 8;            // 0..33; the first byte holds it
  std::optional<uint8_t> prefixByte;    // damage: a first byte other than the length
  std::optional<Bytes> prefixBytes;     // the bytes after the first (else 0x5A ^ i at index i)
  std::optional<uint8_t> paddingByte;   // damage: a last byte other than the count
  uint32_t paddingLength = 0;           // 0: the usual 1..8 bytes up to a whole block
};
// Frames the entry stream (prefix, padding) and encrypts it with the key,
// the IV being derived from the key's KeyId. Whole blocks only: the bytes of
// a last partial block (damage by paddingLength) stay as they are, and a
// mode outside ECB..OFB stores everything as it is.
Bytes EncryptPayload(const Bytes& entryStream, const PackKey& key, const PayloadOptions& options);

// --- package ------------------------------------------------------------------
struct PackageOptions {
  Bytes stub;  // the extractor executable, or any bytes
  uint32_t magic = MagicPellmoor;
  uint32_t flags = 0;
  CipherParams cipher = {0, 8, 0, 0, CipherModeCbc};
  uint8_t keyFileId[16] = {};
  uint8_t keyId[16] = {0xF1, 0x31};
  std::optional<std::string> description;  // sets FlagDescription
  // Damage to the description block.
  std::optional<uint32_t> descriptionTextSize;        // T as stored
  std::optional<uint32_t> descriptionCompressedSize;  // Z as stored
  std::optional<Bytes> descriptionData;               // bytes stored as the bzip2 data
  Bytes payload;
  // Damage to the trailer.
  std::optional<uint32_t> packageOffset;  // P as stored
  bool corruptDigest = false;
};
// Takes cipher, eeeFlag, mode and ids from the key and payload options.
void UseKey(PackageOptions* package, const PackKey& key, const PayloadOptions& payload);
Bytes BuildPackage(const PackageOptions& options);

// --- entry stream ---------------------------------------------------------------
struct FileTimes {
  uint64_t creation = 0;
  uint64_t lastAccess = 0;
  uint64_t lastWrite = 0;
};

enum class Compression { Auto, Stored, Bzip2 };

// Appends entries to an entry stream. Names are UTF-8 and stored as UTF-16LE.
class EntryStreamWriter {
 public:
  void Directory(const std::string& name, uint32_t attributes = 0x10);
  void EndDirectory();
  void File(const std::string& name, const Bytes& content, Compression compression = Compression::Auto,
            uint32_t attributes = 0x20, FileTimes times = FileTimes());
  // A file record followed by exactly the given data bytes (flag included).
  void RawFile(const std::string& name, const Bytes& data, uint32_t attributes = 0x20,
               FileTimes times = FileTimes());
  // A file record announcing dataSize data bytes (flag included), which the
  // caller sends after it.
  void FileRecord(const std::string& name, uint64_t dataSize, uint32_t attributes = 0x20,
                  FileTimes times = FileTimes());
  void Raw(const Bytes& bytes);  // anything, for damaged streams
  const Bytes& bytes() const { return bytes_; }
  // Hands over the bytes written so far and starts empty.
  Bytes Take();

 private:
  void Tag(uint32_t tag);
  void Record(const EntryRecord& record, bool isFile, const std::string& name);
  Bytes bytes_;
};

// A file's data as File writes it: the compression flag, then the content
// bzip2-compressed or as it is (Auto: compressed when that is smaller).
// Safe to call from several threads at once.
Bytes FileData(const Bytes& content, Compression compression);

Bytes Utf8ToUtf16Le(const std::string& text);
// One bzip2 stream of data at the given block-size level (pack uses 9);
// empty when libbz2 fails.
Bytes Bzip2Compress(const Bytes& data, int level = 9);

void AppendLe16(Bytes* out, uint16_t value);
void AppendLe32(Bytes* out, uint32_t value);
void AppendLe64(Bytes* out, uint64_t value);

// --- streaming --------------------------------------------------------------------
// The bytes of Bzip2Compress, EncryptPayload and BuildPackage, made piece by
// piece: each call appends what it has made to *out, which the caller
// empties as it likes, and however the input is cut the bytes are the same.

// One bzip2 stream. False when libbz2 fails (it can only run out of memory).
class Bzip2Encoder {
 public:
  explicit Bzip2Encoder(int level = 9);
  ~Bzip2Encoder();
  Bzip2Encoder(const Bzip2Encoder&) = delete;
  Bzip2Encoder& operator=(const Bzip2Encoder&) = delete;
  bool Write(const uint8_t* data, size_t size, Bytes* out);
  bool Finish(Bytes* out);

 private:
  bool Run(int action, Bytes* out);
  struct Stream;
  Stream* stream_;
  bool ok_;
};

// A payload: the prefix goes in front of the first bytes written, the
// padding after the last, and each block is encrypted as soon as it is
// whole. The key schedule is wiped at Finish and on destruction.
class PayloadEncryptor {
 public:
  PayloadEncryptor(const PackKey& key, const PayloadOptions& options);
  ~PayloadEncryptor();
  PayloadEncryptor(const PayloadEncryptor&) = delete;
  PayloadEncryptor& operator=(const PayloadEncryptor&) = delete;
  void Write(const uint8_t* data, size_t size, Bytes* out);
  void Finish(Bytes* out);

 private:
  void Blocks(Bytes* out, size_t start);
  PayloadOptions options_;
  bool encrypt_;
  BlockModeContext cipher_;
  Bytes pending_;  // framed bytes not yet a whole block (at first, the prefix)
};

// A package: Begin writes the stub, the header and the description block of
// the options (their payload is not used), Payload the payload bytes as
// they are to be stored, Finish the trailer with the digest of every byte
// before it.
class PackageStream {
 public:
  void Begin(const PackageOptions& options, Bytes* out);
  void Payload(const uint8_t* data, size_t size, Bytes* out);
  void Finish(Bytes* out);

 private:
  void Emit(const uint8_t* data, size_t size, Bytes* out);
  Md5Context md5_;
  uint32_t packageOffset_ = 0;
  bool corruptDigest_ = false;
};
