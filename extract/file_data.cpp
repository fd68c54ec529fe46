#include "extract/file_data.h"

#include <cstring>

#include "core/checked_file.h"
#include "core/fatal_error.h"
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
  static char decompressBuffer[DecompressBufferSize];
  bz_stream& stream = Parser.bzip2;
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(content));
  stream.avail_in = size;
  int result;
  do {
    stream.next_out = decompressBuffer;
    stream.avail_out = DecompressBufferSize;
    result = BZ2_bzDecompress(&stream);
    if (result != BZ_OK && result != BZ_STREAM_END) FatalError("bzDecompress error.", false);
    uint32_t produced = DecompressBufferSize - stream.avail_out;
    if (produced > 0) WriteContent(reinterpret_cast<uint8_t*>(decompressBuffer), produced);
    // A full buffer may hide more output; with no input left it comes out
    // on the first call of the next run.
  } while (stream.avail_out == 0 && stream.avail_in > 0);

  if (result == BZ_STREAM_END) {
    if (Parser.remaining != 0) FatalError(CorruptedData, false);  // data goes on past the stream
    BZ2_bzDecompressEnd(&stream);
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
      std::memset(&Parser.bzip2, 0, sizeof Parser.bzip2);
      if (BZ2_bzDecompressInit(&Parser.bzip2, 0, 0) != BZ_OK) FatalError("bzDecompressInit error.", false);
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

// libbz2 reports a failed consistency check here (builds without stdio
// leave this function to the application; elsewhere ours takes its place).
extern "C" void bz_internal_error(int) { FatalError("BZip internal error", false); }
