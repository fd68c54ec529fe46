// In-memory backend of the platform operations (see platform_memory.h).
//
// The file system is a map from normalised absolute path ("/", "/a", "/a/b")
// to a shared node; an open handle holds the node, so that it stays usable
// after its path is moved or removed, as a POSIX descriptor does. Errors are
// errno codes, chosen as Linux chooses them for the same call.
#include "platform/memory/platform_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>


namespace {

// Linux's limits: a name of 255 bytes, a path of 4096 with its terminator.
constexpr size_t NameMax = 255;
constexpr size_t PathMax = 4096;
// Open files at once; descriptors 0 to 2 are taken, as in a process.
constexpr size_t MaxHandles = 64;
constexpr FileHandle FirstHandle = 3;
// Standard output: what is written to it is kept apart from the files.
constexpr FileHandle StandardOutputHandle = 1;
// A file may not grow beyond this (EFBIG), so that no seek far ahead and
// write makes the process allocate without bound.
constexpr int64_t MaxFileSize = int64_t(1) << 28;
// What fstat gives for a directory on the usual Linux file systems.
constexpr int64_t DirectorySize = 4096;
constexpr uint32_t AttributeNormal = 0x80;  // FILE_ATTRIBUTE_NORMAL

enum class Kind { Directory, File, Link };

struct Node {
  Kind kind = Kind::File;
  bool readOnly = false;
  std::vector<uint8_t> data;
  FileTime creation = {};
  FileTime lastAccess = {};
  FileTime lastWrite = {};
  bool hasOrigin = false;  // a file's origin record (the Zone.Identifier stream of Windows)
  std::string origin;
};
using NodePtr = std::shared_ptr<Node>;

struct OpenFile {
  NodePtr node;  // null for a free slot
  std::string path;
  bool writable = false;
  int64_t position = 0;
};

struct FileSystem {
  std::map<std::string, NodePtr> entries;
  std::vector<OpenFile> handles;
  uint64_t writesLeft = UINT64_MAX;
  std::set<std::string> touched;  // lexically normalised
  bool throughLink = false;
  uint32_t lastError = 0;
  std::string standardOutput;
};

FileTime Now() { return FileTime{uint32_t(MemoryFsNow), uint32_t(MemoryFsNow >> 32)}; }

NodePtr MakeNode(Kind kind) {
  NodePtr node = std::make_shared<Node>();
  node->kind = kind;
  if (kind == Kind::File) node->creation = node->lastAccess = node->lastWrite = Now();
  return node;
}

FileSystem& Fs() {
  static FileSystem fs;
  if (fs.entries.empty()) fs.entries["/"] = MakeNode(Kind::Directory);
  return fs;
}

bool Fail(int code) {
  Fs().lastError = uint32_t(code);
  return false;
}

// The caller's path as a key: absolute, no empty components, no trailing '/'.
// "." and ".." are kept as names. Returns 0 or the error.
int MakeKey(const char* path, std::string* key) {
  size_t length = std::strlen(path);
  if (length == 0) return ENOENT;
  if (length >= PathMax) return ENAMETOOLONG;
  key->clear();
  size_t i = 0;
  while (i < length) {
    while (i < length && path[i] == '/') ++i;
    size_t start = i;
    while (i < length && path[i] != '/') ++i;
    if (i == start) break;
    if (i - start > NameMax) return ENAMETOOLONG;
    key->push_back('/');
    key->append(path + start, i - start);
  }
  if (key->empty()) *key = "/";
  return 0;
}

bool Normalise(const char* path, std::string* key) {
  int error = MakeKey(path, key);
  return error == 0 || Fail(error);
}

// A key with "." dropped and ".." taking away the name before it: where the
// path would lead on a system that resolves them.
std::string Lexical(const std::string& key) {
  std::vector<std::string> names;
  size_t i = 1;
  while (i < key.size()) {
    size_t end = key.find('/', i);
    if (end == std::string::npos) end = key.size();
    std::string name = key.substr(i, end - i);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (name != "." && !name.empty()) {
      names.push_back(name);
    }
    i = end + 1;
  }
  std::string result;
  for (const std::string& name : names) result += "/" + name;
  return result.empty() ? "/" : result;
}

std::string LastName(const std::string& key) { return key.substr(key.rfind('/') + 1); }

bool IsDotName(const std::string& key) {
  std::string name = LastName(key);
  return name == "." || name == "..";
}

NodePtr Lookup(const std::string& key) {
  auto found = Fs().entries.find(key);
  return found == Fs().entries.end() ? nullptr : found->second;
}

// Walks the parents of `key` from the top, as a system resolves a path: 0
// when all are directories, else the error of the first that is not. A link
// is dangling, and going through it is an escape.
int CheckParents(const std::string& key) {
  for (size_t slash = key.find('/', 1); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    NodePtr parent = Lookup(key.substr(0, slash));
    if (parent == nullptr) return ENOENT;
    if (parent->kind == Kind::Link) {
      Fs().throughLink = true;
      return ENOENT;
    }
    if (parent->kind == Kind::File) return ENOTDIR;
  }
  return 0;
}

// The node at `key`, its parents checked; null with the error set when there
// is none.
NodePtr Resolve(const std::string& key) {
  int error = CheckParents(key);
  if (error != 0) {
    Fail(error);
    return nullptr;
  }
  NodePtr node = Lookup(key);
  if (node == nullptr) Fail(ENOENT);
  return node;
}

void Touch(const std::string& key) { Fs().touched.insert(Lexical(key)); }

OpenFile* Handle(FileHandle file) {
  std::vector<OpenFile>& handles = Fs().handles;
  if (file < FirstHandle || size_t(file - FirstHandle) >= handles.size() ||
      handles[size_t(file - FirstHandle)].node == nullptr) {
    Fail(EBADF);
    return nullptr;
  }
  return &handles[size_t(file - FirstHandle)];
}

// The lowest free slot, as the lowest free descriptor; -1 when none is left.
FileHandle FreeHandle() {
  std::vector<OpenFile>& handles = Fs().handles;
  for (size_t i = 0; i < handles.size(); ++i) {
    if (handles[i].node == nullptr) return FirstHandle + FileHandle(i);
  }
  if (handles.size() == MaxHandles) return -1;
  handles.emplace_back();
  return FirstHandle + FileHandle(handles.size() - 1);
}

FileHandle OpenNode(const NodePtr& node, const std::string& key, bool writable) {
  FileHandle file = FreeHandle();
  if (file < 0) {
    Fail(EMFILE);
    return PlatformNoFile;
  }
  OpenFile& slot = Fs().handles[size_t(file - FirstHandle)];
  slot.node = node;
  slot.path = key;
  slot.writable = writable;
  slot.position = 0;
  return file;
}

bool IsBelow(const std::string& path, const std::string& key) {
  std::string prefix = key == "/" ? "/" : key + "/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// The entries below `key` ("/a/b" for "/a"; not "/a.txt", which sorts between).
std::vector<std::string> Children(const std::string& key) {
  std::vector<std::string> children;
  std::map<std::string, NodePtr>& entries = Fs().entries;
  for (auto entry = entries.lower_bound(key == "/" ? "/" : key + "/");
       entry != entries.end() && IsBelow(entry->first, key); ++entry) {
    children.push_back(entry->first);
  }
  return children;
}

// Set-up: the parents of `key` made directories, whatever stood there.
bool PrepareForAdd(const char* path, std::string* key) {
  if (MakeKey(path, key) != 0 || *key == "/") return false;
  if (Lexical(*key) != *key) return false;  // a "." or ".." component
  for (size_t slash = key->find('/', 1); slash != std::string::npos;
       slash = key->find('/', slash + 1)) {
    NodePtr& parent = Fs().entries[key->substr(0, slash)];
    if (parent == nullptr || parent->kind != Kind::Directory) parent = MakeNode(Kind::Directory);
  }
  return true;
}

// Drops the entry at `key` and everything below it.
void EraseTree(const std::string& key) {
  for (const std::string& child : Children(key)) Fs().entries.erase(child);
  Fs().entries.erase(key);
}

void AddEntry(const char* path, NodePtr node) {
  std::string key;
  if (!PrepareForAdd(path, &key)) return;
  EraseTree(key);
  Fs().entries[key] = std::move(node);
}

uint32_t AttributesOf(const Node& node) {
  if (node.kind == Kind::Directory) return AttributeDirectory;
  if (node.kind == Kind::File && node.readOnly) return AttributeReadOnly;
  return AttributeNormal;
}

// glibc's strerror texts for the codes this backend gives.
struct ErrorText {
  int code;
  const char* text;
};
const ErrorText ErrorTexts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EBADF, "Bad file descriptor"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {ELOOP, "Too many levels of symbolic links"},
    {EOVERFLOW, "Value too large for defined data type"},
};

}  // namespace

// --- platform.h ----------------------------------------------------------------

FileHandle PlatformOpen(const char* path, OpenMode mode) {
  std::string key;
  if (!Normalise(path, &key)) return PlatformNoFile;
  if (mode != OpenMode::ReadSequential) Touch(key);
  int error = CheckParents(key);
  if (error != 0) {
    Fail(error);
    return PlatformNoFile;
  }
  NodePtr node = Lookup(key);
  switch (mode) {
    case OpenMode::ReadSequential:
      if (node == nullptr) break;
      if (node->kind == Kind::Link) {  // followed, and dangling
        Fs().throughLink = true;
        break;
      }
      return OpenNode(node, key, false);
    case OpenMode::WriteCreateNew: {
      // "." and ".." name the directory itself or its parent on a real system.
      if (node != nullptr || IsDotName(key)) {
        Fail(EEXIST);
        return PlatformNoFile;
      }
      if (Fs().handles.size() == MaxHandles && FreeHandle() < 0) {
        Fail(EMFILE);
        return PlatformNoFile;
      }
      node = MakeNode(Kind::File);
      Fs().entries[key] = node;
      return OpenNode(node, key, true);
    }
    case OpenMode::WriteTruncateExisting:
      if (node == nullptr) break;
      if (node->kind != Kind::File) {
        Fail(node->kind == Kind::Link ? ELOOP : EISDIR);  // a link: O_NOFOLLOW
        return PlatformNoFile;
      }
      if (node->readOnly) {
        Fail(EACCES);
        return PlatformNoFile;
      }
      FileHandle file = OpenNode(node, key, true);
      if (file != PlatformNoFile) {
        node->data.clear();
        node->lastWrite = Now();
      }
      return file;
  }
  Fail(ENOENT);
  return PlatformNoFile;
}

bool PlatformClose(FileHandle file) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  *open = OpenFile();
  return true;
}

bool PlatformRead(FileHandle file, void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (count == 0) return true;
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  if (open->writable) return Fail(EBADF);
  const Node& node = *open->node;
  if (node.kind == Kind::Directory) return Fail(EISDIR);
  int64_t size = int64_t(node.data.size());
  if (open->position >= size) return true;
  uint32_t got = uint32_t(std::min<int64_t>(count, size - open->position));
  std::memcpy(buffer, node.data.data() + open->position, got);
  open->position += got;
  *moved = got;
  return true;
}

bool PlatformWrite(FileHandle file, const void* buffer, uint32_t count, uint32_t* moved) {
  *moved = 0;
  if (count == 0) return true;
  if (file == StandardOutputHandle) {
    Fs().standardOutput.append(static_cast<const char*>(buffer), count);
    *moved = count;
    return true;
  }
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  if (!open->writable) return Fail(EBADF);
  if (open->position >= MaxFileSize) return Fail(EFBIG);
  Node& node = *open->node;
  FileSystem& fs = Fs();
  uint32_t put = count;
  int error = 0;
  if (put > MaxFileSize - open->position) {
    put = uint32_t(MaxFileSize - open->position);
    error = EFBIG;
  }
  if (put > fs.writesLeft) {
    put = uint32_t(fs.writesLeft);
    error = ENOSPC;
  }
  if (put > 0) {
    size_t end = size_t(open->position) + put;
    if (node.data.size() < end) node.data.resize(end);
    std::memcpy(node.data.data() + open->position, buffer, put);
    open->position += put;
    fs.writesLeft -= put;
    node.lastWrite = Now();
  }
  *moved = put;
  if (error == 0) return true;
  Fail(error);
  // As in the POSIX backend: a device that filled up after some bytes is a
  // short write.
  return put > 0 && error == ENOSPC;
}

bool PlatformSeek(FileHandle file, int64_t distance, SeekFrom from, int64_t* position) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  int64_t base = 0;
  if (from == SeekFrom::Current) base = open->position;
  if (from == SeekFrom::End) {
    base = open->node->kind == Kind::Directory ? DirectorySize : int64_t(open->node->data.size());
  }
  int64_t result;
  if (__builtin_add_overflow(base, distance, &result)) return Fail(EOVERFLOW);
  if (result < 0) return Fail(EINVAL);
  open->position = result;
  *position = result;
  return true;
}

bool PlatformSize(FileHandle file, int64_t* size) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  *size = open->node->kind == Kind::Directory ? DirectorySize : int64_t(open->node->data.size());
  return true;
}

bool PlatformSetTimes(FileHandle file, const FileTime* creation, const FileTime* lastAccess,
                      const FileTime* lastWrite) {
  OpenFile* open = Handle(file);
  if (open == nullptr) return false;
  Touch(open->path);
  Node& node = *open->node;
  if (creation != nullptr) node.creation = *creation;
  if (lastAccess != nullptr) node.lastAccess = *lastAccess;
  if (lastWrite != nullptr) node.lastWrite = *lastWrite;
  return true;
}

FindResult PlatformFind(const char* path) {
  std::string key;
  if (!Normalise(path, &key)) return FindResult::NotFound;
  return Resolve(key) != nullptr ? FindResult::Found : FindResult::NotFound;
}

bool PlatformCreateDirectory(const char* path) {
  std::string key;
  if (!Normalise(path, &key)) return false;
  Touch(key);
  int error = CheckParents(key);
  if (error != 0) return Fail(error);
  if (Lookup(key) != nullptr || IsDotName(key)) return Fail(EEXIST);
  Fs().entries[key] = MakeNode(Kind::Directory);
  return true;
}

bool PlatformGetAttributes(const char* path, uint32_t* attributes) {
  std::string key;
  if (!Normalise(path, &key)) return false;
  NodePtr node = Resolve(key);
  if (node == nullptr) return false;
  *attributes = AttributesOf(*node);
  return true;
}

bool PlatformSetAttributes(const char* path, uint32_t attributes) {
  std::string key;
  if (!Normalise(path, &key)) return false;
  Touch(key);
  NodePtr node = Resolve(key);
  if (node == nullptr) return false;
  // As in the POSIX backend, only a file's read-only attribute is mapped.
  if (node->kind == Kind::File) node->readOnly = (attributes & AttributeReadOnly) != 0;
  return true;
}

bool PlatformFileFacts(const char* path, uint64_t* size, FileTime* lastWrite) {
  std::string key;
  if (!Normalise(path, &key)) return false;
  NodePtr node = Resolve(key);
  if (node == nullptr) return false;
  *size = node->kind == Kind::File ? node->data.size() : 0;
  *lastWrite = node->lastWrite;
  return true;
}

bool PlatformIsLink(const char* path) {
  std::string key;
  if (!Normalise(path, &key)) return false;
  NodePtr node = Resolve(key);
  return node != nullptr && node->kind == Kind::Link;
}

// rename(2): a file over a file or link, a directory over an empty directory,
// and the directory's contents moved with it.
bool PlatformReplaceFile(const char* from, const char* to) {
  std::string source, target;
  if (!Normalise(from, &source) || !Normalise(to, &target)) return false;
  Touch(source);
  Touch(target);
  NodePtr moving = Resolve(source);
  if (moving == nullptr) return false;
  int error = CheckParents(target);
  if (error != 0) return Fail(error);
  if (source == "/" || target == "/") return Fail(EBUSY);
  if (IsDotName(target)) return Fail(EINVAL);
  if (source == target) return true;
  NodePtr replaced = Lookup(target);
  if (moving->kind == Kind::Directory) {
    if (IsBelow(target, source)) return Fail(EINVAL);
    if (replaced != nullptr && replaced->kind != Kind::Directory) return Fail(ENOTDIR);
    if (replaced != nullptr && !Children(target).empty()) return Fail(ENOTEMPTY);
  } else if (replaced != nullptr && replaced->kind == Kind::Directory) {
    return Fail(EISDIR);
  }
  std::map<std::string, NodePtr>& entries = Fs().entries;
  std::vector<std::pair<std::string, NodePtr>> tree = {{target, moving}};
  for (const std::string& child : Children(source)) {
    tree.emplace_back(target + child.substr(source.size()), entries[child]);
  }
  EraseTree(source);
  entries.erase(target);
  for (auto& entry : tree) entries[entry.first] = std::move(entry.second);
  return true;
}

bool PlatformRemoveFile(const char* path) {
  std::string key;
  if (!Normalise(path, &key)) return false;
  Touch(key);
  NodePtr node = Resolve(key);
  if (node == nullptr) return false;
  if (node->kind == Kind::Directory) return Fail(EISDIR);
  Fs().entries.erase(key);
  return true;
}

uint32_t PlatformLastError() { return Fs().lastError; }

void PlatformSetLastError(uint32_t code) { Fs().lastError = code; }

void PlatformErrorText(uint32_t code, char* text, uint32_t capacity) {
  if (capacity == 0) return;
  char unknown[32];
  const char* message = "";
  if (code != 0) {
    std::snprintf(unknown, sizeof unknown, "Unknown error %d", int(code));
    message = unknown;
    for (const ErrorText& entry : ErrorTexts) {
      if (uint32_t(entry.code) == code) message = entry.text;
    }
  }
  size_t length = std::strlen(message);
  if (length > capacity - 1) length = capacity - 1;
  std::memcpy(text, message, length);
  text[length] = '\0';
}

bool PlatformModulePath(char* path, uint32_t capacity) {
  size_t length = std::strlen(MemoryFsModulePath);
  if (length >= capacity) return false;
  std::memcpy(path, MemoryFsModulePath, length + 1);
  return true;
}

// Paths are kept as given, as in the POSIX backend.
bool PlatformFullPath(const char* path, char* out, uint32_t capacity) {
  // Relative paths are taken from "/".
  size_t length = std::strlen(path);
  size_t slash = path[0] == '/' ? 0 : 1;
  if (slash + length >= capacity) return false;
  out[0] = '/';
  std::memcpy(out + slash, path, length + 1);
  return true;
}

void* PlatformAllocateSecret(uint32_t bytes) { return std::malloc(bytes); }

void PlatformFreeSecret(void* memory) { std::free(memory); }

// Threads: pthreads, as on POSIX (platform/posix/threads_posix.cpp); the
// processor count is the test's.
namespace {
uint32_t processorCount = 1;
}  // namespace

uint32_t PlatformProcessorCount() { return processorCount; }

void MemoryFsSetProcessorCount(uint32_t count) { processorCount = count > 1 ? count : 1; }

void PlatformExit(int code) { std::exit(code); }

// Origins as Windows keeps them in a file's stream: they move with the file,
// a read-only file's cannot be written, and writing one makes the file's
// last-write time now.
OriginRead PlatformReadOrigin(const char* path, char* record, uint32_t capacity, uint32_t* size) {
  *size = 0;
  std::string key;
  if (!Normalise(path, &key)) return OriginRead::Failed;
  if (CheckParents(key) != 0) return OriginRead::None;
  NodePtr node = Lookup(key);
  if (node == nullptr || node->kind != Kind::File || !node->hasOrigin) return OriginRead::None;
  *size = uint32_t(std::min<size_t>(capacity, node->origin.size()));
  std::memcpy(record, node->origin.data(), *size);
  return OriginRead::Found;
}

bool PlatformWriteOrigin(const char* path, const char* record, uint32_t size) {
  std::string key;
  if (!Normalise(path, &key)) return false;
  Touch(key);
  NodePtr node = Resolve(key);
  if (node == nullptr) return false;
  if (node->kind != Kind::File) return Fail(EISDIR);
  if (node->readOnly) return Fail(EACCES);
  FileSystem& fs = Fs();
  if (size > fs.writesLeft) return Fail(ENOSPC);
  fs.writesLeft -= size;
  node->hasOrigin = true;
  node->origin.assign(record, size);
  node->lastWrite = Now();
  return true;
}

// --- set-up and inspection -----------------------------------------------------

FileHandle PlatformStandardOutput() { return StandardOutputHandle; }

std::string MemoryFsStandardOutput() { return Fs().standardOutput; }

void MemoryFsReset() {
  FileSystem& fs = Fs();
  fs = FileSystem();
  fs.entries["/"] = MakeNode(Kind::Directory);
}

void MemoryFsAddFile(const char* path, const uint8_t* data, size_t size, uint32_t attributes) {
  NodePtr node = MakeNode(Kind::File);
  if (size > 0) node->data.assign(data, data + size);
  node->readOnly = (attributes & AttributeReadOnly) != 0;
  AddEntry(path, std::move(node));
}

void MemoryFsAddDirectory(const char* path) {
  std::string key;
  if (MakeKey(path, &key) != 0) return;
  NodePtr existing = Lookup(key);
  if (existing != nullptr && existing->kind == Kind::Directory) return;
  AddEntry(path, MakeNode(Kind::Directory));
}

void MemoryFsAddLink(const char* path) { AddEntry(path, MakeNode(Kind::Link)); }

void MemoryFsSetWriteLimit(uint64_t bytes) { Fs().writesLeft = bytes; }

void MemoryFsSetOrigin(const char* path, const std::string& record) {
  std::string key;
  if (MakeKey(path, &key) != 0) return;
  NodePtr node = Lookup(key);
  if (node == nullptr || node->kind != Kind::File) return;
  node->hasOrigin = true;
  node->origin = record;
}

bool MemoryFsOrigin(const char* path, std::string* record) {
  std::string key;
  if (MakeKey(path, &key) != 0) return false;
  NodePtr node = Lookup(key);
  if (node == nullptr || node->kind != Kind::File || !node->hasOrigin) return false;
  if (record != nullptr) *record = node->origin;
  return true;
}

bool MemoryFsRead(const char* path, std::vector<uint8_t>* data, uint32_t* attributes) {
  std::string key;
  if (MakeKey(path, &key) != 0) return false;
  NodePtr node = Lookup(key);
  if (node == nullptr || node->kind != Kind::File) return false;
  if (data != nullptr) *data = node->data;
  if (attributes != nullptr) *attributes = AttributesOf(*node);
  return true;
}

std::string MemoryFsDump() {
  std::string dump;
  char field[128];
  for (const auto& entry : Fs().entries) {
    const Node& node = *entry.second;
    dump += node.kind == Kind::Directory ? "d " : node.kind == Kind::File ? "f " : "l ";
    for (unsigned char c : entry.first) {
      if (c < '!' || c > '~' || c == '\\') {
        std::snprintf(field, sizeof field, "\\x%02x", c);
        dump += field;
      } else {
        dump += char(c);
      }
    }
    if (node.kind != Kind::Link) {
      std::snprintf(field, sizeof field, " %x", unsigned(AttributesOf(node)));
      dump += field;
    }
    if (node.kind == Kind::File) {
      uint64_t hash = 0xcbf29ce484222325;  // FNV-1a, 64 bits
      for (uint8_t byte : node.data) hash = (hash ^ byte) * 0x100000001b3;
      std::snprintf(field, sizeof field, " %zu %08x%08x,%08x%08x,%08x%08x %016llx", node.data.size(),
                    unsigned(node.creation.high), unsigned(node.creation.low),
                    unsigned(node.lastAccess.high), unsigned(node.lastAccess.low),
                    unsigned(node.lastWrite.high), unsigned(node.lastWrite.low),
                    static_cast<unsigned long long>(hash));
      dump += field;
      if (node.hasOrigin) {
        hash = 0xcbf29ce484222325;
        for (char byte : node.origin) hash = (hash ^ uint8_t(byte)) * 0x100000001b3;
        std::snprintf(field, sizeof field, " origin %zu %016llx", node.origin.size(),
                      static_cast<unsigned long long>(hash));
        dump += field;
      }
    }
    dump += '\n';
  }
  return dump;
}

bool MemoryFsEscaped(const char* root) {
  FileSystem& fs = Fs();
  if (fs.throughLink) return true;
  std::string key;
  if (MakeKey(root, &key) != 0) return !fs.touched.empty();
  std::string inside = Lexical(key);
  for (const std::string& path : fs.touched) {
    if (path != inside && !IsBelow(path, inside)) return true;
  }
  return false;
}
