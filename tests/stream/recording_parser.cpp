// Stands in for the entry stream parser in the decryption stream's tests:
// records every span it is given.
#include "tests/stream/recording_parser.h"

#include "extract/entry_parser.h"

RecordedSpans Recorded;

void ResetEntryParser(EntryParser*, const char*, const ParserOptions&) {}

void ParseEntrySpan(EntryParser* parser, const uint8_t* data, uint32_t count) {
  Recorded.sizes.push_back(count);
  Recorded.bytes.insert(Recorded.bytes.end(), data, data + count);
  Recorded.parser = parser;
}

void FinishEntryStream(EntryParser* parser) {
  ++Recorded.finishes;
  Recorded.parser = parser;
}
