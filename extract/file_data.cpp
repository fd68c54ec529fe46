#include "extract/file_data.h"

#include "core/checked_file.h"
#include "core/fatal_error.h"
#include "extract/bzip2_adapter.h"
#include "extract/entry_parser.h"

namespace {

const char* const CorruptedData = "Corrupted data file or wrong password.";
constexpr uint32_t DecompressBufferSize = 16384;

void WriteContent(const uint8_t* content, uint32_t size) {
  OutputFile.Write(content, size);
  Counters.bytesWritten += size;
}

// Feeds one run of a compressed file's content to libbz2 and writes what
// comes out, through one buffer.
void DecompressRun(const uint8_t* content, uint32_t size) {
  static uint8_t decompressBuffer[DecompressBufferSize];
  Bzip2Result result;
  uint32_t produced;
  do {
    result = Bzip2Decompress(&content, &size, decompressBuffer, DecompressBufferSize, &produced);
    if (result == Bzip2Result::Failed) FatalError("bzDecompress error.", false);
    if (produced > 0) WriteContent(decompressBuffer, produced);
    // A full buffer may hide more output; with no input left it comes out
    // on the first call of the next run.
  } while (produced == DecompressBufferSize && size > 0);

  if (result == Bzip2Result::StreamEnd) {
    if (Parser.remaining != 0) FatalError(CorruptedData, false);  // data goes on past the stream
    Bzip2End();
    FinishFile();
  } else if (Parser.remaining == 0) {
    FatalError(CorruptedData, false);  // the data ended before the stream did
  }
}

}  // namespace

uint32_t ConsumeFileData(const uint8_t* data, uint32_t count) {
  uint32_t n = Parser.remaining < count ? uint32_t(Parser.remaining) : count;
  Parser.remaining -= n;

  if (Parser.skipCurrent) {
    if (Parser.remaining == 0) Parser.state = StateTag;
    return n;
  }

  const uint8_t* content = data;
  uint32_t size = n;
  if (Parser.firstData) {
    Parser.compressed = data[0];
    Parser.firstData = false;
    ++content;
    --size;
    if (Parser.compressed != 0) {
      if (!Bzip2Start()) FatalError("bzDecompressInit error.", false);
    }
  }

  if (Parser.compressed == 0) {
    if (size > 0) WriteContent(content, size);
    if (Parser.remaining == 0) FinishFile();
  } else {
    DecompressRun(content, size);
  }
  return n;
}
