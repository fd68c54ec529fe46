// A source file's data for its entry (the compression flag, then the bytes),
// the same bytes FileData makes from the whole content, but made in bounded
// memory: the file is read in pieces and compressed as it is read, and the
// result is held in memory when small, else in an unnamed temporary file,
// or left in the source file to be read again when it is written (stored
// data too large to hold). PrepareFile runs on a worker thread; SendFileData
// on the thread that writes the package, in stream order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/pack/package_writer.h"

// What a prepared file holds, or why it holds nothing.
enum class Preparation {
  Ready,       // the data is ready to send
  Unreadable,  // the source could not be read: the file is left out
  Failed,      // the temporary file or the compressor failed: the run ends
};

struct PreparedFile {
  PreparedFile() = default;
  PreparedFile(PreparedFile&& other) noexcept;
  PreparedFile& operator=(PreparedFile&&) = delete;
  PreparedFile(const PreparedFile&) = delete;
  ~PreparedFile();

  Preparation preparation = Preparation::Ready;
  std::string error;  // why, when not Ready
  uint8_t flag = FileDataStored;
  uint64_t size = 0;        // data bytes after the flag
  Bytes held;               // the bytes, when held in memory
  int spill = -1;           // else an unnamed temporary file holding them from its start
  bool fromSource = false;  // else the source file's first `size` bytes
};

// Reads the source (sizeSeen bytes when it was opened) from its start.
// Temporary files go to spillDirectory, else to the system's.
PreparedFile PrepareFile(int source, uint64_t sizeSeen, Compression compression,
                         const std::string& spillDirectory);

// Sends the flag and the data, in pieces. False with the reason when a read
// fails or the source has become shorter than the size announced.
bool SendFileData(const PreparedFile& file, int source, const std::function<void(const uint8_t*, size_t)>& send,
                  std::string* error);
