#include "app/terminal_options.h"

#include <cstdlib>
#include <cstring>

const char TerminalUsage[] =
    "usage: extractor [OPTIONS] [PACKAGE [PATTERN...]]\n"
    "\n"
    "Checks, decrypts and extracts PACKAGE, recreating its tree in the directory\n"
    "that holds it. Without PACKAGE the program extracts the package appended to\n"
    "its own file (a self-extracting package). With PATTERNs, only the entries\n"
    "they match are extracted (shell patterns on the path inside the package,\n"
    "'/' between directories, as unzip takes them; a directory brings what is\n"
    "inside it), with the directories they need.\n"
    "\n"
    "  -l, --list                 list the entries (path, packed size, time,\n"
    "                             r for read-only) and write nothing\n"
    "  -t, --test                 decrypt and decompress everything, check it,\n"
    "                             and write nothing\n"
    "  -v, --verbose              a line for each file extracted or tested\n"
    "  -T, --threads N            decode on N threads (0, the default: one per\n"
    "                             processor; 1: no worker threads; at most 16\n"
    "                             are used); memory stays within a fixed budget\n"
    "\n"
    "Questions are asked on the terminal, even when standard input or standard\n"
    "error is redirected; without a terminal, each answer is a line of standard\n"
    "input. These options answer them in advance:\n"
    "  -d, --output-dir DIR       recreate the tree in DIR instead (made with its\n"
    "                             parents when missing)\n"
    "  -p, --password-file FILE   the password is the first line of FILE\n"
    "                             ('-': standard input)\n"
    "  -k, --key-file FILE        the key file of a package locked by one\n"
    "  -o, --overwrite POLICY     existing files: ask (default), all (replace\n"
    "                             them all) or none (skip them all)\n"
    "  -y, --accept-description   decrypt without asking after the description\n"
    "      --batch                never ask: a question no option answers ends\n"
    "                             the run, naming the option\n"
    "  -q, --quiet                print only errors and questions\n"
    "  -h, --help                 show this text\n"
    "  -V, --version              show the version\n"
    "\n"
    "Ctrl-C cancels. Exit status: 0 done (also when the description is declined),\n"
    "1 failed, cancelled, an entry refused or a pattern that matched nothing,\n"
    "2 wrong command line.\n";

namespace {

enum class Option {
  OutputDirectory, PasswordFile, KeyFile, Overwrite, AcceptDescription, Batch, Quiet, Verbose, List, Test, Threads,
  Help, Version
};

struct OptionName {
  char shortName;  // '\0': none
  const char* longName;
  bool takesValue;
  Option option;
};

const OptionName Options[] = {
    {'d', "output-dir", true, Option::OutputDirectory},
    {'p', "password-file", true, Option::PasswordFile},
    {'k', "key-file", true, Option::KeyFile},
    {'o', "overwrite", true, Option::Overwrite},
    {'y', "accept-description", false, Option::AcceptDescription},
    {'\0', "batch", false, Option::Batch},
    {'q', "quiet", false, Option::Quiet},
    {'v', "verbose", false, Option::Verbose},
    {'l', "list", false, Option::List},
    {'t', "test", false, Option::Test},
    {'T', "threads", true, Option::Threads},
    {'h', "help", false, Option::Help},
    {'V', "version", false, Option::Version},
};

const OptionName* FindLong(const char* name, size_t length) {
  for (const OptionName& entry : Options) {
    if (std::strlen(entry.longName) == length && std::strncmp(entry.longName, name, length) == 0) return &entry;
  }
  return nullptr;
}

const OptionName* FindShort(char name) {
  for (const OptionName& entry : Options) {
    if (entry.shortName != '\0' && entry.shortName == name) return &entry;
  }
  return nullptr;
}

bool Apply(Option option, const char* value, TerminalOptions* options, std::string* error) {
  switch (option) {
    case Option::OutputDirectory: options->outputDirectory = value; break;
    case Option::PasswordFile: options->settings.passwordFile = value; break;
    case Option::KeyFile: options->settings.keyFile = value; break;
    case Option::AcceptDescription: options->settings.acceptDescription = true; break;
    case Option::Batch: options->settings.batch = true; break;
    case Option::Quiet: options->settings.quiet = true; break;
    case Option::Verbose: options->settings.verbose = true; break;
    case Option::List:
    case Option::Test: {
      TerminalMode mode = option == Option::List ? TerminalMode::List : TerminalMode::Test;
      if (options->settings.mode != TerminalMode::Extract && options->settings.mode != mode) {
        *error = "-l and -t cannot be given together";
        return false;
      }
      options->settings.mode = mode;
      break;
    }
    case Option::Threads: {
      char* end = nullptr;
      unsigned long threads = std::strtoul(value, &end, 10);
      if (value[0] < '0' || value[0] > '9' || *end != '\0' || threads > 1024) {
        *error = std::string("the thread count must be a number from 0 to 1024, not '") + value + "'";
        return false;
      }
      options->threads = uint32_t(threads);
      break;
    }
    case Option::Help: options->help = true; break;
    case Option::Version: options->version = true; break;
    case Option::Overwrite:
      if (std::strcmp(value, "ask") == 0) {
        options->settings.overwrite = OverwritePolicy::Ask;
      } else if (std::strcmp(value, "all") == 0) {
        options->settings.overwrite = OverwritePolicy::ReplaceAll;
      } else if (std::strcmp(value, "none") == 0) {
        options->settings.overwrite = OverwritePolicy::SkipAll;
      } else {
        *error = std::string("overwrite policy must be ask, all or none, not '") + value + "'";
        return false;
      }
      break;
  }
  return true;
}

}  // namespace

bool ParseTerminalOptions(int argc, char** argv, TerminalOptions* options, std::string* error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
      // The package, then the patterns.
      if (options->package == nullptr) {
        options->package = argument;
      } else {
        options->patterns.push_back(argument);
      }
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    const OptionName* entry;
    const char* value = nullptr;  // given in the same argument
    if (argument[1] == '-') {
      const char* name = argument + 2;
      const char* equals = std::strchr(name, '=');
      entry = FindLong(name, equals != nullptr ? size_t(equals - name) : std::strlen(name));
      if (equals != nullptr) value = equals + 1;
    } else {
      entry = FindShort(argument[1]);
      if (argument[2] != '\0') value = argument + 2;
    }
    if (entry == nullptr || (value != nullptr && !entry->takesValue)) {
      *error = std::string("unknown option '") + argument + "'";
      return false;
    }
    if (entry->takesValue && value == nullptr) {
      if (i + 1 == argc) {
        *error = std::string("option '") + argument + "' needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!Apply(entry->option, value, options, error)) return false;
  }
  if (options->settings.quiet && options->settings.verbose) {
    *error = "-q and -v cannot be given together";
    return false;
  }
  return true;
}
