#include "tools/pack/package_output.h"

#include <cerrno>
#include <cstring>

#include "tools/pack/pack_messages.h"

namespace {

// Bytes gathered before they go to the file.
constexpr size_t FlushSize = 1 << 20;

}  // namespace

PackageOutput::PackageOutput(OutputFile* file, const std::string& path, const PackageOptions& package,
                             const PackKey& key, const PayloadOptions& payload)
    : file_(file), path_(path), encryptor_(key, payload) {
  stream_.Begin(package, &out_);
  Flush(false);
}

void PackageOutput::Entries(const uint8_t* data, size_t size) {
  // In pieces, so a large piece of data is not copied whole.
  while (size > 0) {
    size_t piece = size < FlushSize ? size : FlushSize;
    encryptor_.Write(data, piece, &encrypted_);
    stream_.Payload(encrypted_.data(), encrypted_.size(), &out_);
    encrypted_.clear();
    Flush(false);
    data += piece;
    size -= piece;
  }
}

void PackageOutput::Finish() {
  encryptor_.Finish(&encrypted_);
  stream_.Payload(encrypted_.data(), encrypted_.size(), &out_);
  encrypted_.clear();
  stream_.Finish(&out_);
  Flush(true);
}

void PackageOutput::Flush(bool all) {
  if (out_.empty() || (!all && out_.size() < FlushSize)) return;
  if (!file_->Write(out_.data(), out_.size())) Fail("cannot write " + path_ + ": " + std::strerror(errno));
  out_.clear();
}
