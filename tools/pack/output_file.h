// pack's output files (packages and key files): written under a temporary
// name in the target's directory and moved into place only when complete.
// A failure, an exit before Commit, std::terminate, or a signal that ends
// the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes the temporary file
// and leaves any earlier file of the target's name as it was.
//
// One output file at a time per process: the removal at exit and on signals
// knows of one temporary name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Writes all of data to fd, going on after a signal; false with errno set
// (ENOSPC for a write that took nothing).
bool WriteAll(int fd, const uint8_t* data, size_t size);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary file unless committed

  // Makes the temporary file, readable by its owner only (mode 0600), beside
  // `target`. False with errno set.
  bool Create(const std::string& target);
  // All the bytes, or false with errno set.
  bool Write(const uint8_t* data, size_t size);
  // Flushes the file to disk, gives it `mode` and puts it in place: over an
  // earlier file when `replace`, else failing with EEXIST when the target
  // exists. False with errno set; the temporary file is then removed.
  bool Commit(mode_t mode, bool replace);
  // Removes the temporary file.
  void Discard();

  // The temporary file, for telling it apart from the files of a tree.
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  std::string target_;
  std::string temporary_;
};
