// Writes each harness's seed corpus from the golden packages (made outside
// our code, tests/golden): the packages themselves, their description blocks,
// the key file with each package's identifiers, and the decrypted payloads
// and entry streams, which the payload and entry stream harnesses start from.
//
//   make_seeds GOLDEN-DIRECTORY CORPUS-DIRECTORY
//
// CORPUS-DIRECTORY/<harness>/ gets one file per seed.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/block_modes.h"
#include "crypto/password_key.h"
#include "format/format.h"
#include "ui/password.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& directory, const std::string& name, const Bytes& bytes) {
  mkdir(directory.c_str(), 0755);
  std::ofstream out(directory + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

struct GoldenPackage {
  std::string name;
  std::string password;  // or empty: a key file record
  size_t keyRecord = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds GOLDEN-DIRECTORY CORPUS-DIRECTORY\n");
    return 2;
  }
  const std::string golden = argv[1];
  const std::string corpus = argv[2];
  mkdir(corpus.c_str(), 0755);

  // The manifest names each package's key.
  std::vector<GoldenPackage> packages;
  std::vector<Bytes> keyMaterial;
  std::ifstream manifest(golden + "/manifest.txt");
  for (std::string line; std::getline(manifest, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "record") {
      std::string id, material;
      words >> id >> material;
      keyMaterial.push_back(FromHex(material));
    } else if (word == "package") {
      packages.push_back(GoldenPackage());
      words >> packages.back().name;
    } else if (word == "password") {
      std::string hex;
      words >> hex;
      Bytes text = FromHex(hex);
      packages.back().password.assign(text.begin(), text.end());
    } else if (word == "key") {
      std::string keyFile;
      words >> keyFile >> packages.back().keyRecord;
    }
  }

  const Bytes keyFile = ReadAll(golden + "/golden.kf");
  for (const GoldenPackage& golden_package : packages) {
    Bytes file = ReadAll(golden + "/" + golden_package.name);
    if (file.size() < PackageTrailerSize + PackageHeaderSize) continue;
    PackageTrailer trailer;
    DecodeTrailer(&file[file.size() - PackageTrailerSize], &trailer);
    PackageHeader header;
    DecodeHeader(&file[trailer.packageOffset], &header);
    size_t payload = trailer.packageOffset + PackageHeaderSize;

    Bytes packageSeed = {1};  // the harness fixes the digest up
    packageSeed.insert(packageSeed.end(), file.begin(), file.end());
    Write(corpus + "/package", golden_package.name, packageSeed);

    if (header.PackageFlags & FlagDescription) {
      DescriptionSizes sizes;
      DecodeDescriptionSizes(&file[payload], &sizes);
      Bytes seed(4);
      StoreLe32(seed.data(), sizes.textSize);
      seed.insert(seed.end(), file.begin() + long(payload + DescriptionSizesSize),
                  file.begin() + long(payload + DescriptionSizesSize + sizes.compressedSize));
      Write(corpus + "/description", golden_package.name, seed);
      payload += DescriptionSizesSize + sizes.compressedSize;
    }

    Bytes key;
    if (!golden_package.password.empty()) {
      char entry[MaxPasswordLength + 1] = {};
      std::memcpy(entry, golden_package.password.data(), golden_package.password.size());
      if (AcceptPasswordEntry(entry, uint32_t(golden_package.password.size())) != 0) continue;
      key.resize(16);
      DigestPassword(EnteredPassword, key.data());
      ReleaseEnteredPassword();
    } else {
      key = keyMaterial.at(golden_package.keyRecord);
      Bytes seed(header.KeyFileId, header.KeyFileId + KeyIdSize);
      seed.insert(seed.end(), header.KeyId, header.KeyId + KeyIdSize);
      seed.insert(seed.end(), keyFile.begin(), keyFile.end());
      Write(corpus + "/key_file", golden_package.name, seed);
    }

    // The plaintext: prefix, entry stream, padding.
    Bytes plain(file.begin() + long(payload), file.end() - PackageTrailerSize);
    BlockModeContext cipher;
    BlockModeStart(&cipher, key.data(), uint32_t(key.size()), header.cipher.EeeFlag == EeeFlagEee,
                   header.cipher.CipherMode, header.KeyId);
    DecryptBlocks(&cipher, plain.data(), plain.data(), uint32_t(plain.size() / TripleDesBlockSize));
    BlockModeWipe(&cipher);

    // The payload harness encrypts with its own password: header bytes
    // (magic and flags, mode, EEE, block size), then the plaintext.
    const uint32_t modes[] = {CipherModeEcb, CipherModeCbc, CipherModeCfb, CipherModeOfb};
    uint8_t modeIndex = 0;
    for (uint8_t i = 0; i < 4; ++i) {
      if (modes[i] == header.cipher.CipherMode) modeIndex = i;
    }
    Bytes payloadSeed = {uint8_t((header.magic == MagicTorvane ? 1 : 0) | (header.PackageFlags & FlagSummary) << 1),
                         modeIndex, uint8_t(header.cipher.EeeFlag == EeeFlagEee ? 1 : 0), 8};
    payloadSeed.insert(payloadSeed.end(), plain.begin(), plain.end());
    Write(corpus + "/payload", golden_package.name, payloadSeed);
    // The salvage harness: the same, kept in part, its digest broken.
    Bytes salvageSeed(payloadSeed.begin(), payloadSeed.begin() + 4);
    salvageSeed.push_back(3);
    salvageSeed.push_back(0);
    salvageSeed.insert(salvageSeed.end(), plain.begin(), plain.end());
    Write(corpus + "/salvage", golden_package.name, salvageSeed);

    // The entry stream alone, for the entry stream harness (answer: replace).
    uint32_t prefix = plain.empty() ? 0 : plain[0];
    uint32_t padding = plain.empty() ? 0 : plain.back();
    if (prefix + padding > plain.size()) continue;
    Bytes stream = {0};
    stream.insert(stream.end(), plain.begin() + prefix, plain.end() - padding);
    Write(corpus + "/entry_stream", golden_package.name, stream);
    Write(corpus + "/entry_parser", golden_package.name, Bytes(stream.begin() + 1, stream.end()));

    // Each file's data, for the bzip2 data harness: every file record's data
    // in the stream, found by walking it.
    size_t at = 1;
    int fileNumber = 0;
    while (at + EntryTagSize <= stream.size()) {
      uint32_t tag = LoadLe32(&stream[at]);
      at += EntryTagSize;
      if (tag == EntryTagEndDir) continue;
      bool isFile = tag == EntryTagFile;
      if (!isFile && tag != EntryTagDir) break;
      if (at + RecordFixedSize(isFile) > stream.size()) break;
      EntryRecord record;
      DecodeRecord(&stream[at], isFile, &record);
      at += RecordFixedSize(isFile) + 2u * record.nameLength;
      if (!isFile) continue;
      if (at + FileDataSizeSize > stream.size()) break;
      uint64_t dataSize = LoadLe64(&stream[at]);
      at += FileDataSizeSize;
      if (dataSize > stream.size() - at) break;
      Bytes data(stream.begin() + long(at), stream.begin() + long(at + dataSize));
      at += size_t(dataSize);
      if (!data.empty()) {
        Write(corpus + "/bzip2_data", golden_package.name + "." + std::to_string(fileNumber++), data);
      }
    }
  }
  return 0;
}
