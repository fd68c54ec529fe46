#include "core/chunk_pass.h"

#include "run/fatal_error.h"

void StartPass(ChunkPass* pass, CheckedFile* file, int64_t total, std::atomic<int32_t>* abortFlag,
               const char* status) {
  pass->window = OpenProgressWindow(abortFlag);
  EndOnUiFailure();
  pass->window->BeginPhase(total);
  if (status != nullptr) pass->window->SetStatusText(status);
  pass->file = file;
  pass->remaining = total;
  pass->abortFlag = abortFlag;
  pass->handed = 0;
}

PassStep NextChunk(ChunkPass* pass, const uint8_t** data, uint32_t* size) {
  if (pass->handed > 0) {
    pass->window->Advance(pass->handed);
    pass->remaining -= pass->handed;
    pass->handed = 0;
    if (pass->abortFlag->load() != 0) return PassStep::Cancelled;
  }
  if (pass->remaining == 0) return PassStep::Done;
  uint32_t n = pass->remaining >= ChunkSize ? ChunkSize : uint32_t(pass->remaining);
  uint32_t got = 0;
  if (!PlatformRead(pass->file->Handle(), pass->chunk, n, &got)) return PassStep::ReadError;
  if (got != n) return PassStep::ShortRead;
  pass->handed = n;
  *data = pass->chunk;
  *size = n;
  return PassStep::Chunk;
}

const char* PassFailure(PassStep step) {
  switch (step) {
    case PassStep::Cancelled: return MessageAborted;
    case PassStep::ShortRead: return MessageReadPastEnd;
    case PassStep::ReadError:
    case PassStep::Chunk:
    case PassStep::Done: break;
  }
  return nullptr;
}
