// Key files: made with fresh random ids and keys, shown, and read for the
// key that locks a package. Each ends the process with a message naming the
// file when it cannot do its work.
#pragma once

#include <string>

#include "tools/pack/package_writer.h"

// Writes a key file of `records` records and prints their ids, one a line.
// An existing file of that name is replaced only when `force`: the packages
// it locks open with no other.
void MakeKeyFile(const std::string& path, int records, bool force);

// Prints the key file's id and the id of each of its records.
void ShowKeyFile(const std::string& path);

// The key of the record with the id spelled by idText (32 hexadecimal
// digits; the first record when empty).
PackKey KeyFromKeyFile(const std::string& path, const std::string& idText);

// 32 hexadecimal digits into 16 bytes; false when they are not.
bool ParseHexId(const std::string& text, uint8_t out[16]);
