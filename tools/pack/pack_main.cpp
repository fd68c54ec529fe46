// pack: builds a package (stub + directory tree + key) that the extractor
// recreates, and key files.
//
//   pack [options] SOURCE-DIRECTORY OUTPUT
//   pack --make-key-file FILE [--records N] [--force]
//   pack --show-key-file FILE
//
// Exit status: 0 done, 1 failed or something left out, 2 wrong command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "format/format.h"
#include "tools/pack/key_files.h"
#include "tools/pack/output_file.h"
#include "tools/pack/pack_messages.h"
#include "tools/pack/pack_options.h"
#include "tools/pack/package_output.h"
#include "tools/pack/package_writer.h"
#include "tools/pack/parallel_entries.h"
#include "tools/pack/password_input.h"
#include "tools/pack/source_tree.h"

namespace {

// A small file whole (the stub, the description); "-" is standard input.
Bytes ReadSmallFile(const std::string& path) {
  FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("cannot read " + path + ": " + std::strerror(errno));
  Bytes bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool failed = std::ferror(file) != 0;
  if (file != stdin) std::fclose(file);
  if (failed) Fail("cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

// The key: from the password file, the key file or the terminal; none at
// all for a package that is not encrypted, whose header names a password
// nonetheless (the extractor then takes any).
PackKey TheKey(const PackOptions& options) {
  PackKey key;
  if (!options.encrypted) {
    Note("--mode none: the package will not be encrypted; anyone who has it can read its files "
         "(the extractor still asks for a password, and takes any)");
    std::memset(&key, 0, sizeof key);
    std::memcpy(key.keyId, KeyIdPassword, KeyIdSize);
    return key;
  }
  if (options.passwordFile) return PasswordKeyFromFile(*options.passwordFile);
  if (!options.keyFile.empty()) return KeyFromKeyFile(options.keyFile, options.keyId);
  if (!PasswordKeyFromTerminal(&key)) {
    UsageError("no terminal to ask for the password on: use --password-file FILE or --key-file FILE");
  }
  return key;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The tree's path as messages show it: without trailing slashes.
std::string TreePath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

int Build(const PackOptions& options) {
  // Before any thread runs: umask can only be read by setting it.
  mode_t mask = umask(0);
  umask(mask);

  struct stat info;
  if (stat(options.source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    Fail(options.source + " is not a directory");
  }
  if (options.output.empty() || options.output.back() == '/' ||
      (stat(options.output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    Fail(options.output + " is a directory");
  }

  PackKey key = TheKey(options);
  PackageOptions package;
  package.magic = options.magic;
  if (options.summary) package.flags |= FlagSummary;
  if (!options.stubPath.empty()) package.stub = ReadSmallFile(options.stubPath);
  if (options.descriptionFile) {
    Bytes text = ReadSmallFile(*options.descriptionFile);
    // The description is shown in a Windows edit box, which breaks lines at
    // CR LF only: a lone LF becomes CR LF.
    std::string description;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) description += '\r';
      description += char(text[i]);
    }
    if (description.size() > MaxDescriptionSize) {
      Note("warning: the description is " + std::to_string(description.size()) +
           " bytes long: the extractor shows only its first 1 MiB");
    }
    package.description = description;
  }

  OutputFile file;
  if (!file.Create(options.output)) Fail("cannot create " + options.output + ": " + std::strerror(errno));
  // The package is left out of the tree it may lie in: the file being
  // written and the earlier one it will replace.
  PackageFiles packageFiles;
  packageFiles.name = NameOf(options.output);
  if (fstat(file.descriptor(), &info) == 0) {
    packageFiles.device[packageFiles.count] = info.st_dev;
    packageFiles.inode[packageFiles.count++] = info.st_ino;
  }
  if (lstat(options.output.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    packageFiles.device[packageFiles.count] = info.st_dev;
    packageFiles.inode[packageFiles.count++] = info.st_ino;
  }

  PayloadOptions payload = options.payload;
  UseKey(&package, key, payload);
  PackageOutput output(&file, options.output, package, key, payload);
  std::memset(&key, 0, sizeof key);
  ParallelEntries entries(&output, options.compression, DirectoryOf(options.output));
  int skipped = AddTree(TreePath(options.source), packageFiles, &entries);
  entries.Finish();
  output.Finish();
  mode_t mode = (options.stubPath.empty() ? 0666 : 0777) & ~mask;
  if (!file.Commit(mode, true)) Fail("cannot write " + options.output + ": " + std::strerror(errno));

  skipped += entries.unreadable();
  if (skipped == 0) return 0;
  Note(std::to_string(skipped) + (skipped == 1 ? " entry was" : " entries were") +
       " left out (named above); the package holds the rest");
  return ExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  PackOptions options = ParsePackOptions(argc, argv);
  switch (options.run) {
    case PackRun::MakeKeyFile:
      MakeKeyFile(options.keyFile, options.records, options.force);
      return 0;
    case PackRun::ShowKeyFile:
      ShowKeyFile(options.keyFile);
      return 0;
    case PackRun::Build:
      break;
  }
  return Build(options);
}
