#include "tools/pack/parallel_entries.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/platform.h"
#include "tools/pack/pack_messages.h"

void ParallelEntries::Slots::Acquire() {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
}

void ParallelEntries::Slots::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

ParallelEntries::ParallelEntries(PackageOutput* output, Compression compression, const std::string& spillDirectory)
    : output_(output),
      compression_(compression),
      spillDirectory_(spillDirectory),
      cores_(std::max(1u, PlatformProcessorCount())),
      slots_(cores_) {}

void ParallelEntries::Directory(const std::string& name) {
  Push(Pending{Kind::Directory, name, "", -1, 0x10, FileTimes(), {}});
}

void ParallelEntries::EndDirectory() { Push(Pending{Kind::EndDirectory, "", "", -1, 0, FileTimes(), {}}); }

void ParallelEntries::File(const std::string& path, const std::string& name, int source, uint64_t sizeSeen,
                           uint32_t attributes, FileTimes times) {
  bytesRead_ += sizeSeen;
  Slots* slots = &slots_;
  Compression compression = compression_;
  std::string spillDirectory = spillDirectory_;
  std::future<PreparedFile> data;
  try {
    data = std::async(std::launch::async, [slots, source, sizeSeen, compression, spillDirectory] {
      slots->Acquire();
      PreparedFile file = PrepareFile(source, sizeSeen, compression, spillDirectory);
      slots->Release();
      return file;
    });
  } catch (const std::system_error& error) {
    Fail(std::string("cannot start a thread: ") + error.what());
  }
  Push(Pending{Kind::File, name, path, source, attributes, times, std::move(data)});
}

void ParallelEntries::Finish() {
  while (!pending_.empty()) WriteOldest();
  ClearProgress();
}

void ParallelEntries::Push(Pending entry) {
  if (entry.kind == Kind::File) ++filesInFlight_;
  pending_.push_back(std::move(entry));
  while (filesInFlight_ > 2 * cores_) WriteOldest();
}

void ParallelEntries::WriteOldest() {
  Pending& entry = pending_.front();
  switch (entry.kind) {
    case Kind::Directory:
      writer_.Directory(entry.name, entry.attributes);
      output_->Entries(writer_.Take());
      break;
    case Kind::EndDirectory:
      writer_.EndDirectory();
      output_->Entries(writer_.Take());
      break;
    case Kind::File:
      WriteFile(entry);
      --filesInFlight_;
      break;
  }
  pending_.pop_front();
}

void ParallelEntries::WriteFile(Pending& entry) {
  PreparedFile file = entry.data.get();
  if (file.preparation == Preparation::Failed) Fail("cannot pack " + entry.path + ": " + file.error);
  if (file.preparation == Preparation::Unreadable) {
    close(entry.source);
    Note("skipped " + entry.path + ": cannot read it: " + file.error);
    ++unreadable_;
    return;
  }
  writer_.FileRecord(entry.name, 1 + file.size, entry.attributes, entry.times);
  output_->Entries(writer_.Take());
  std::string error;
  bool sent = SendFileData(file, entry.source, [this](const uint8_t* data, size_t size) { output_->Entries(data, size); },
                           &error);
  // Announced in the stream already: a file that fails now cannot be left out.
  if (!sent) Fail("cannot pack " + entry.path + ": " + error);
  close(entry.source);
  ++filesWritten_;
  ShowProgress();
}

// "pack: 120 files, 35 MiB read" on the terminal, redrawn a few times a
// second at most.
void ParallelEntries::ShowProgress() {
  if (!ProgressShown()) return;
  auto now = std::chrono::steady_clock::now();
  if (shown_ && now - lastShown_ < std::chrono::milliseconds(200)) return;
  DrawProgress(std::to_string(filesWritten_) + " files, " + std::to_string(bytesRead_ >> 20) + " MiB read");
  shown_ = true;
  lastShown_ = now;
}
