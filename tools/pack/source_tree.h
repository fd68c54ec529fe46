// The walk of the source directory: entries in name order, depth first.
// What cannot go into a package is left out and named on standard error,
// and the walk goes on: symbolic links, other things that are not files or
// directories, names that are not UTF-8, what cannot be read. The package
// being written, when it lies in the tree, is left out with a note. A name
// that Windows cannot create is packed with a warning.
#pragma once

#include <sys/types.h>

#include <string>

#include "tools/pack/parallel_entries.h"

// The files that are the package being written: its temporary file (the
// first) and the earlier file of its name, told apart from the tree's files
// by device and inode. `name` is the package's file name, by which the note
// names the temporary file.
struct PackageFiles {
  dev_t device[2];
  ino_t inode[2];
  int count = 0;
  std::string name;
};

// Adds the entries of the tree under `root` (a directory); returns how many
// were left out for a reason other than being the package.
int AddTree(const std::string& root, const PackageFiles& package, ParallelEntries* entries);
