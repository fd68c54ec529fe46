// The texts a run ends with, and the exit codes of the programs: each
// defined here once. The texts are the format's own and stay word for word.
#pragma once

// Exit codes.
constexpr int ExitSuccess = 0;  // done, or the description declined
constexpr int ExitFailure = 1;  // failed, cancelled, or not every entry extracted
constexpr int ExitUsage = 2;    // a wrong command line (the terminal programs)

// The package.
constexpr const char* MessageInvalidPackage = "Invalid or corrupted data file.";
constexpr const char* MessageCantAccessPackage = "Can't access data file";
constexpr const char* MessageReadPastEnd = "Attempt to read after end of file";
// The key and the payload.
constexpr const char* MessageWrongKeyFile = "Wrong key file.";
constexpr const char* MessageWrongKeyFileVersion = "Wrong key file version.";
constexpr const char* MessageUnsupportedBlockSize = "Unsupported cipher block size.";
constexpr const char* MessageCorrupted = "Corrupted data file or wrong password.";
// A file's data.
constexpr const char* MessageDecompressFailed = "bzDecompress error.";
constexpr const char* MessageDecompressInitFailed = "bzDecompressInit error.";
constexpr const char* MessageBzip2Internal = "BZip internal error";
constexpr const char* MessageDiskFull = "Disk full";
// Salvage.
constexpr const char* MessageSalvageDamaged = "the package is damaged; extracting what can be recovered";
constexpr const char* MessageSalvageCut =
    "the package has no trailer (cut short?); extracting what can be recovered without its digest";
// The run.
constexpr const char* MessageAborted = "Operation aborted";
constexpr const char* MessageNoMemory = "Not enough memory";
