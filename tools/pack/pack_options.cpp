#include "tools/pack/pack_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/pack/key_files.h"
#include "tools/pack/pack_messages.h"

#ifndef EXTRACTOR_VERSION
#define EXTRACTOR_VERSION "unknown"
#endif

namespace {

const char Usage[] =
    "usage: pack [options] SOURCE-DIRECTORY OUTPUT\n"
    "       pack --make-key-file FILE [--records N] [--force]\n"
    "       pack --show-key-file FILE\n"
    "\n"
    "Builds a package of the directory tree SOURCE-DIRECTORY in OUTPUT. With a\n"
    "stub (an extractor executable) in front, OUTPUT is a self-extracting file;\n"
    "without one, `extractor OUTPUT` extracts it. OUTPUT is written under a\n"
    "temporary name beside it and takes its place only when complete.\n"
    "Symbolic links, what is not a file or directory, names that are not UTF-8\n"
    "and files that cannot be read are left out, each named, and pack ends\n"
    "with status 1; OUTPUT itself is left out of the tree with a note.\n"
    "\n"
    "Key (one of; with neither, pack asks for a password on the terminal):\n"
    "  -p, --password-file FILE  the password is the first line of FILE\n"
    "                            ('-': one line of standard input)\n"
    "  -k, --key-file FILE       a key of the key file FILE ...\n"
    "      --key-id HEX          ... the record with this 32-digit id\n"
    "                            (default: the first)\n"
    "Package:\n"
    "  --stub FILE            bytes to put in front of the package (the extractor)\n"
    "  --brand NAME           pellmoor (default) or torvane\n"
    "  --description-file FILE  show FILE's text before the key is asked for\n"
    "  --summary              show the summary after the last file\n"
    "  --mode MODE            cbc (default), ecb, cfb, ofb, or none (not\n"
    "                         encrypted: no key is given or asked for)\n"
    "  --eee                  encrypt-encrypt-encrypt instead of encrypt-decrypt-encrypt\n"
    "  --compress WHEN        auto (default: bzip2 where it makes a file smaller),\n"
    "                         always, or never\n"
    "  --prefix N             length of the random prefix, 1 to 33 (default 8)\n"
    "Key files:\n"
    "  --make-key-file FILE   writes a new key file and prints the id of each of\n"
    "                         its records, one a line; an existing FILE is kept\n"
    "  --records N            number of records in it, 1 to 100000 (default 1)\n"
    "  --force                replace an existing FILE (the packages it locks\n"
    "                         will not open with the new one)\n"
    "  --show-key-file FILE   prints the key file's id and its records' ids\n"
    "Other:\n"
    "  -h, --help             this text\n"
    "  -V, --version          the version\n"
    "  --                     ends the options: what follows are files\n"
    "\n"
    "A key file locks packages instead of a password: whoever holds the file can\n"
    "open them, so keep it like a password (pack creates it readable by its owner\n"
    "only). It has an id of its own and one or more records, each a random\n"
    "Triple-DES key under a random 16-byte record id. A package made with\n"
    "--key-file is encrypted with one record's key and names the file's id and\n"
    "the record's id; the extractor asks for the key file (or takes -k FILE),\n"
    "checks the file's id and finds the record by its id. One key file with\n"
    "several records can so lock several packages with different keys.\n"
    "\n"
    "Exit status: 0 done, 1 failed or something left out, 2 wrong command line.\n";

// Options without a short form are numbered after the characters.
enum Option {
  OptionPasswordFile = 'p',
  OptionKeyFile = 'k',
  OptionHelp = 'h',
  OptionVersion = 'V',
  OptionKeyId = 256,
  OptionStub,
  OptionBrand,
  OptionDescriptionFile,
  OptionSummary,
  OptionMode,
  OptionEee,
  OptionCompress,
  OptionPrefix,
  OptionMakeKeyFile,
  OptionShowKeyFile,
  OptionRecords,
  OptionForce,
};

const option LongOptions[] = {
    {"password-file", required_argument, nullptr, OptionPasswordFile},
    {"key-file", required_argument, nullptr, OptionKeyFile},
    {"key-id", required_argument, nullptr, OptionKeyId},
    {"stub", required_argument, nullptr, OptionStub},
    {"brand", required_argument, nullptr, OptionBrand},
    {"description-file", required_argument, nullptr, OptionDescriptionFile},
    {"summary", no_argument, nullptr, OptionSummary},
    {"mode", required_argument, nullptr, OptionMode},
    {"eee", no_argument, nullptr, OptionEee},
    {"compress", required_argument, nullptr, OptionCompress},
    {"prefix", required_argument, nullptr, OptionPrefix},
    {"make-key-file", required_argument, nullptr, OptionMakeKeyFile},
    {"show-key-file", required_argument, nullptr, OptionShowKeyFile},
    {"records", required_argument, nullptr, OptionRecords},
    {"force", no_argument, nullptr, OptionForce},
    {"help", no_argument, nullptr, OptionHelp},
    {"version", no_argument, nullptr, OptionVersion},
    {nullptr, 0, nullptr, 0},
};

// Leading ':': a missing value is told apart from an unknown option.
const char ShortOptions[] = ":p:k:hV";

std::string LongName(int id) {
  for (const option* o = LongOptions; o->name != nullptr; ++o) {
    if (o->val == id) return std::string("--") + o->name;
  }
  return "?";
}

// An option as the command line spelled it: "-p" or "--password-file".
struct Given {
  int id;
  std::string spelling;
};

// The number `text` spells, from low to high; else a usage error naming the option.
int Number(const char* text, int low, int high, const std::string& option) {
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno != 0 || value < low || value > high) {
    UsageError(option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return int(value);
}

// The message for a word getopt_long did not take: `code` is the option a
// value was given to that takes none, a short option it does not know, or 0
// for a long option it does not know (or that abbreviates several).
[[noreturn]] void UnknownOption(const char* word, int code) {
  if (code != 0 && LongName(code) != "?") UsageError(LongName(code) + " takes no value");
  if (code != 0) UsageError("unknown option '-" + std::string(1, char(code)) + "'");
  std::string text = word;
  std::string name = text.substr(2, text.find('=') - 2);
  std::string matches;
  int count = 0;
  for (const option* o = LongOptions; o->name != nullptr; ++o) {
    if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0) {
      matches += std::string(count++ ? ", --" : "--") + o->name;
    }
  }
  if (count > 1) UsageError("ambiguous option '--" + name + "': " + matches);
  UsageError("unknown option '" + text.substr(0, text.find('=')) + "'");
}

void Parse(int argc, char** argv, PackOptions* options, std::vector<Given>* given) {
  opterr = 0;
  for (;;) {
    int index = -1;
    int code = getopt_long(argc, argv, ShortOptions, LongOptions, &index);
    if (code == -1) break;
    if (code == '?') UnknownOption(argv[optind - 1], optopt);
    if (code == ':') {
      std::string spelling = optopt < 256 && argv[optind - 1][1] != '-' ? std::string("-") + char(optopt)
                                                                        : LongName(optopt);
      UsageError(spelling + " needs a value");
    }
    std::string spelling = index >= 0 ? std::string("--") + LongOptions[index].name : std::string("-") + char(code);
    given->push_back(Given{code, spelling});
    std::string value = optarg != nullptr ? optarg : "";
    switch (code) {
      case OptionHelp:
        std::fputs(Usage, stdout);
        std::exit(0);
      case OptionVersion:
        std::printf("pack %s\n", EXTRACTOR_VERSION);
        std::exit(0);
      case OptionPasswordFile:
        options->passwordFile = value;
        break;
      case OptionKeyFile:
        options->keyFile = value;
        break;
      case OptionKeyId: {
        uint8_t id[16];
        if (!ParseHexId(value, id)) UsageError(spelling + " takes 32 hexadecimal digits");
        options->keyId = value;
        break;
      }
      case OptionStub:
        options->stubPath = value;
        break;
      case OptionDescriptionFile:
        options->descriptionFile = value;
        break;
      case OptionSummary:
        options->summary = true;
        break;
      case OptionEee:
        options->payload.eeeFlag = EeeFlagEee;
        break;
      case OptionBrand:
        if (value == "pellmoor") {
          options->magic = MagicPellmoor;
        } else if (value == "torvane") {
          options->magic = MagicTorvane;
        } else {
          UsageError(spelling + " takes pellmoor or torvane");
        }
        break;
      case OptionMode: {
        const char* names[] = {"ecb", "cbc", "cfb", "ofb"};
        uint32_t mode = 0;
        for (uint32_t m = 0; m < 4; ++m) {
          if (value == names[m]) mode = CipherModeEcb + m;
        }
        options->encrypted = value != "none";
        if (value == "none") mode = 1;  // outside ECB..OFB: stored as it is
        if (mode == 0) UsageError(spelling + " takes ecb, cbc, cfb, ofb or none");
        options->payload.cipherMode = mode;
        break;
      }
      case OptionCompress:
        if (value == "auto") {
          options->compression = Compression::Auto;
        } else if (value == "always") {
          options->compression = Compression::Bzip2;
        } else if (value == "never") {
          options->compression = Compression::Stored;
        } else {
          UsageError(spelling + " takes auto, always or never");
        }
        break;
      case OptionPrefix:
        options->payload.prefixLength = uint32_t(Number(value.c_str(), 1, 33, spelling));
        break;
      case OptionMakeKeyFile:
        options->run = PackRun::MakeKeyFile;
        options->keyFile = value;
        break;
      case OptionShowKeyFile:
        options->run = PackRun::ShowKeyFile;
        options->keyFile = value;
        break;
      case OptionRecords:
        options->records = Number(value.c_str(), 1, 100000, spelling);
        break;
      case OptionForce:
        options->force = true;
        break;
    }
  }
}

const Given* Find(const std::vector<Given>& given, int id) {
  for (const Given& g : given) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

// Every option given must apply to the run it is given for.
void CheckFit(const PackOptions& options, const std::vector<Given>& given, size_t files) {
  const Given* make = Find(given, OptionMakeKeyFile);
  const Given* show = Find(given, OptionShowKeyFile);
  if (make != nullptr || show != nullptr) {
    const Given* run = make != nullptr ? make : show;
    for (const Given& g : given) {
      bool fits = g.id == run->id || (run == make && (g.id == OptionRecords || g.id == OptionForce));
      if (!fits) UsageError(g.spelling + " does not apply to " + run->spelling);
    }
    if (files != 0) UsageError(run->spelling + " takes no other files");
    return;
  }
  for (const Given& g : given) {
    if (g.id == OptionRecords || g.id == OptionForce) UsageError(g.spelling + " applies only to --make-key-file");
  }
  if (files != 2) UsageError("give SOURCE-DIRECTORY and OUTPUT");
  const Given* password = Find(given, OptionPasswordFile);
  const Given* keyFile = Find(given, OptionKeyFile);
  const Given* keyId = Find(given, OptionKeyId);
  if (!options.encrypted) {
    for (const Given* g : {password, keyFile, keyId, Find(given, OptionEee)}) {
      if (g != nullptr) UsageError(g->spelling + " does not apply to --mode none: the package is not encrypted");
    }
  }
  if (password != nullptr && keyFile != nullptr) {
    UsageError(password->spelling + " and " + keyFile->spelling + " cannot be used together");
  }
  if (keyId != nullptr && keyFile == nullptr) UsageError("--key-id applies only with --key-file");
}

}  // namespace

PackOptions ParsePackOptions(int argc, char** argv) {
  PackOptions options;
  std::vector<Given> given;
  Parse(argc, argv, &options, &given);
  size_t files = size_t(argc - optind);
  CheckFit(options, given, files);
  if (options.run == PackRun::Build) {
    options.source = argv[optind];
    options.output = argv[optind + 1];
  }
  return options;
}
