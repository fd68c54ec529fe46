// The entries of the package in stream order while their files are
// prepared on every core: a worker reads and compresses each file, and the
// entries go into the package in order as the oldest is done. Two files per
// processor the process may use are in flight at most, and one per
// processor is being read, so memory is bounded by the number of
// processors, not by the files' sizes or number.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <string>

#include "tools/pack/package_output.h"
#include "tools/pack/prepared_file.h"

class ParallelEntries {
 public:
  ParallelEntries(PackageOutput* output, Compression compression, const std::string& spillDirectory);

  void Directory(const std::string& name);
  void EndDirectory();
  // Takes over the open source file (sizeSeen bytes when opened), closed
  // once written; `path` names it in messages, as Shown gives it. A file
  // that cannot be read is left out, named on standard error and counted.
  void File(const std::string& path, const std::string& name, int source, uint64_t sizeSeen, uint32_t attributes,
            FileTimes times);
  // Writes what is left and clears the progress line.
  void Finish();
  // Files left out because they could not be read.
  int unreadable() const { return unreadable_; }

 private:
  enum class Kind { Directory, EndDirectory, File };
  struct Pending {
    Kind kind;
    std::string name;
    std::string path;
    int source;
    uint32_t attributes;
    FileTimes times;
    std::future<PreparedFile> data;
  };
  // Workers reading at once: one per core.
  class Slots {
   public:
    explicit Slots(unsigned count) : free_(count) {}
    void Acquire();
    void Release();

   private:
    std::mutex mutex_;
    std::condition_variable freed_;
    unsigned free_;
  };

  void Push(Pending entry);
  void WriteOldest();
  void WriteFile(Pending& entry);
  void ShowProgress();

  PackageOutput* output_;
  Compression compression_;
  std::string spillDirectory_;
  unsigned cores_;
  Slots slots_;
  EntryStreamWriter writer_;
  std::deque<Pending> pending_;
  size_t filesInFlight_ = 0;
  uint64_t filesWritten_ = 0;
  uint64_t bytesRead_ = 0;
  int unreadable_ = 0;
  bool shown_ = false;
  std::chrono::steady_clock::time_point lastShown_;
};
