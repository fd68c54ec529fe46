#include "tools/pack/prepared_file.h"

#include "tools/pack/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Data up to this size stays in memory; a source is read in pieces of
// ReadPiece bytes.
constexpr size_t HeldLimit = 1 << 20;
constexpr size_t ReadPiece = 256 << 10;

// A file with no name, so nothing is left of it however the process ends:
// in the given directory where the file system can make one, else in the
// system's temporary directory, unlinked at once.
int OpenUnnamedFile(const std::string& directory) {
#ifdef O_TMPFILE
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#else
  (void)directory;
#endif
  const char* system = std::getenv("TMPDIR");
  std::string path = std::string(system != nullptr && *system != '\0' ? system : "/tmp") + "/pack-XXXXXX";
  int unnamed = mkostemp(&path[0], O_CLOEXEC);
  if (unnamed >= 0) unlink(path.c_str());
  return unnamed;
}

// Reads exactly `size` bytes at `offset`; false with errno set, or with
// errno 0 when the file ends first.
bool ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
  while (size > 0) {
    ssize_t got = pread(fd, data, size, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    data += got;
    size -= size_t(got);
    offset += uint64_t(got);
  }
  return true;
}

// Bytes held in memory up to HeldLimit, then in an unnamed file.
class DataBuffer {
 public:
  explicit DataBuffer(const std::string& directory) : directory_(directory) {}
  ~DataBuffer() {
    if (fd_ >= 0) close(fd_);
  }
  // False with errno set when the temporary file fails.
  bool Append(const Bytes& bytes) {
    size_ += bytes.size();
    if (fd_ < 0 && held_.size() + bytes.size() <= HeldLimit) {
      held_.insert(held_.end(), bytes.begin(), bytes.end());
      return true;
    }
    if (fd_ < 0) {
      fd_ = OpenUnnamedFile(directory_);
      if (fd_ < 0 || !WriteAll(fd_, held_.data(), held_.size())) return false;
      Bytes().swap(held_);
    }
    return WriteAll(fd_, bytes.data(), bytes.size());
  }
  uint64_t size() const { return size_; }
  // Hands the bytes over to the prepared file.
  void MoveTo(PreparedFile* file) {
    file->size = size_;
    file->held.swap(held_);
    file->spill = fd_;
    fd_ = -1;
  }

 private:
  std::string directory_;
  Bytes held_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace

PreparedFile::PreparedFile(PreparedFile&& other) noexcept
    : preparation(other.preparation), error(std::move(other.error)), flag(other.flag), size(other.size),
      held(std::move(other.held)), spill(other.spill), fromSource(other.fromSource) {
  other.spill = -1;
}

PreparedFile::~PreparedFile() {
  if (spill >= 0) close(spill);
}

PreparedFile PrepareFile(int source, uint64_t sizeSeen, Compression compression,
                         const std::string& spillDirectory) {
  PreparedFile file;
  if (compression == Compression::Stored && sizeSeen > HeldLimit) {
    file.size = sizeSeen;
    file.fromSource = true;
    return file;
  }
  auto fail = [&file](Preparation preparation, const std::string& error) {
    file.preparation = preparation;
    file.error = error;
    return std::move(file);
  };
  const bool compress = compression != Compression::Stored;
  Bzip2Encoder encoder;
  DataBuffer packed(spillDirectory);
  Bytes piece(ReadPiece), out;
  Bytes raw;  // the content itself while it is small
  bool rawHeld = true;
  uint64_t total = 0;
  for (;;) {
    ssize_t got = read(source, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(Preparation::Unreadable, std::strerror(errno));
    if (compress) {
      // At the end of the source, the end of the bzip2 stream.
      out.clear();
      bool encoded = got > 0 ? encoder.Write(piece.data(), size_t(got), &out) : encoder.Finish(&out);
      if (!encoded) return fail(Preparation::Failed, "bzip2 ran out of memory");
      if (!packed.Append(out)) {
        return fail(Preparation::Failed, std::string("cannot write a temporary file: ") + std::strerror(errno));
      }
    }
    if (got == 0) break;
    total += uint64_t(got);
    if (rawHeld && raw.size() + size_t(got) <= HeldLimit) {
      raw.insert(raw.end(), piece.begin(), piece.begin() + got);
    } else if (rawHeld) {
      rawHeld = false;
      Bytes().swap(raw);
    }
  }
  // As FileData decides: Auto compresses when that makes the data smaller.
  bool useBzip2 = compression == Compression::Bzip2 || (compress && packed.size() < total);
  if (useBzip2) {
    file.flag = FileDataBzip2;
    packed.MoveTo(&file);
  } else {
    file.flag = FileDataStored;
    file.size = total;
    file.fromSource = !rawHeld;
    if (rawHeld) file.held.swap(raw);
  }
  return file;
}

bool SendFileData(const PreparedFile& file, int source, const std::function<void(const uint8_t*, size_t)>& send,
                  std::string* error) {
  send(&file.flag, 1);
  int from = file.spill >= 0 ? file.spill : file.fromSource ? source : -1;
  if (from < 0) {
    send(file.held.data(), file.held.size());
    return true;
  }
  Bytes piece(ReadPiece);
  for (uint64_t at = 0; at < file.size;) {
    size_t length = size_t(std::min<uint64_t>(piece.size(), file.size - at));
    if (!ReadAt(from, piece.data(), length, at)) {
      if (errno == 0) {
        *error = "it became shorter while it was read";
      } else {
        *error = std::string(from == source ? "cannot read it: " : "cannot read a temporary file: ") +
                 std::strerror(errno);
      }
      return false;
    }
    send(piece.data(), length);
    at += length;
  }
  return true;
}
