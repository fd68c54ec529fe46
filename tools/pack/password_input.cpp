#include "tools/pack/password_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/pack/pack_messages.h"
#include "ui/password.h"
#include "ui/terminal/terminal_io.h"

namespace {

const char RulesMessage[] = "the password must have 1 to 512 characters, not all white space";

void Wipe(std::string* text) {
  std::fill(text->begin(), text->end(), '\0');
  text->clear();
}

PackKey KeyOrFail(std::string* password) {
  PackKey key;
  bool accepted = PasswordKey(*password, &key);
  Wipe(password);
  if (!accepted) Fail(RulesMessage);
  return key;
}

// Reads one line, unbuffered, so nothing after its line end is taken from
// standard input and no second end of input is waited for.
bool ReadLine(int fd, std::string* line) {
  char byte;
  ssize_t got;
  while ((got = read(fd, &byte, 1)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (byte == '\n') break;
    line->push_back(byte);
  }
  return true;
}

void Show(const char* text) { TerminalWrite(TerminalStream::Device, text, std::strlen(text)); }

// One hidden answer on the terminal; false for Cancel (Ctrl-C, or end of
// input before anything was typed).
bool AskHidden(const char* prompt, std::string* answer) {
  TerminalBeginQuestion(true, true);
  Show(prompt);
  int result;
  char byte;
  while ((result = TerminalReadByte(&byte)) > 0) {
    if (result == 2) {  // back from Ctrl-Z
      Show("\n");
      Show(prompt);
      continue;
    }
    if (byte == '\n') break;
    if (answer->size() <= 4 * MaxPasswordLength) answer->push_back(byte);
  }
  TerminalEndQuestion();
  Show("\n");  // the line end typed was not echoed
  if (!answer->empty() && answer->back() == '\r') answer->pop_back();
  return result == 1 || (result == 0 && !answer->empty());
}

}  // namespace

PackKey PasswordKeyFromFile(const std::string& path) {
  std::string password;
  if (path == "-") {
    if (!ReadLine(STDIN_FILENO, &password)) Fail(std::string("cannot read standard input: ") + std::strerror(errno));
  } else {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) Fail("cannot read " + path + ": " + std::strerror(errno));
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n') password.push_back(char(c));
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) Fail("cannot read " + path + ": " + std::strerror(errno));
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return KeyOrFail(&password);
}

bool PasswordKeyFromTerminal(PackKey* key) {
  if (!TerminalOpenDevice()) return false;
  TerminalSetUp("pack: cancelled\n");
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string first, second;
    if (!AskHidden("Password: ", &first)) Fail("cancelled");
    if (!PasswordKey(first, key)) {
      Wipe(&first);
      Show("The password must have 1 to 512 characters, not all white space.\n");
      continue;
    }
    bool answered = AskHidden("Password again: ", &second);
    bool same = answered && first == second;
    Wipe(&first);
    Wipe(&second);
    if (!answered) Fail("cancelled");
    if (same) return true;
    Show("The passwords do not match.\n");
  }
  std::memset(key, 0, sizeof *key);
  Fail("no password: the entries did not match or were refused three times");
}
