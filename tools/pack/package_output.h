// The package as pack writes it: the entry stream goes in as it is made,
// and is framed, encrypted, digested and written to the output file in
// pieces, so no more than a few pieces are in memory whatever the package's
// size. Write failures end the process, naming the output.
#pragma once

#include <string>

#include "tools/pack/output_file.h"
#include "tools/pack/package_writer.h"

class PackageOutput {
 public:
  // Writes the stub, the header and the description block.
  PackageOutput(OutputFile* file, const std::string& path, const PackageOptions& package, const PackKey& key,
                const PayloadOptions& payload);
  // Entry stream bytes.
  void Entries(const uint8_t* data, size_t size);
  void Entries(const Bytes& bytes) { Entries(bytes.data(), bytes.size()); }
  // The padding and the trailer; everything is then written.
  void Finish();

 private:
  void Flush(bool all);
  OutputFile* file_;
  std::string path_;
  PayloadEncryptor encryptor_;
  PackageStream stream_;
  Bytes encrypted_;
  Bytes out_;
};
