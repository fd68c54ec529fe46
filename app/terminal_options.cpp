#include "app/terminal_options.h"

#include <getopt.h>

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
    "  -l, --list                 list the entries and write nothing: a header\n"
    "                             naming the key, then each entry's packed size\n"
    "                             (the package keeps no other), time, r for\n"
    "                             read-only, and path\n"
    "  -t, --test                 decrypt and decompress everything, check it,\n"
    "                             and write nothing\n"
    "  -c, --stdout               write the files' contents to standard output,\n"
    "                             one after the other, and no file or directory\n"
    "  -v, --verbose              a line for each file extracted or tested; with\n"
    "                             -l, each file's size and ratio (decompressed)\n"
    "  -T, --threads N            decode on N threads (0, the default: one per\n"
    "                             processor; 1: no worker threads; at most 16\n"
    "                             are used); memory stays within a fixed budget\n"
    "      --salvage              recover what damage did not touch (see the man\n"
    "                             page)\n"
    "      --keep-partial         with --salvage, write what decoded of a damaged\n"
    "                             file as NAME.damaged\n"
    "\n"
    "Questions are asked on the terminal, even when standard input or standard\n"
    "error is redirected; without a terminal, each answer is a line of standard\n"
    "input. These options answer them in advance:\n"
    "  -d, --output-dir DIR       recreate the tree in DIR instead (made with its\n"
    "                             parents when missing)\n"
    "  -p, --password-file FILE   the password is the first line of FILE\n"
    "                             ('-': standard input); not the password itself\n"
    "  -k, --key-file FILE        the key file of a package locked by one\n"
    "  -o, --overwrite POLICY     existing files: ask (default), all (replace\n"
    "                             them all) or none (skip them all)\n"
    "  -y, --accept-description   decrypt without asking after the description\n"
    "      --batch                never ask: a question no option answers ends\n"
    "                             the run, naming the option\n"
    "  -q, --quiet                print only errors and questions\n"
    "  -h, --help                 show this text\n"
    "  -V, --version              show the version\n"
    "  --                         ends the options: what follows is the package\n"
    "                             and the patterns\n"
    "\n"
    "Ctrl-C stops the work (\"Operation aborted\") or cancels a question\n"
    "(\"cancelled\"). Exit status: 0 done, or the description declined with n;\n"
    "1 failed, cancelled (Ctrl-C, Ctrl-D, c or end of input at a question),\n"
    "an entry refused or a pattern that matched nothing; 2 wrong command line.\n";

namespace {

// Options without a short form are numbered after the characters.
enum Option {
  OptionOutputDirectory = 'd',
  OptionPasswordFile = 'p',
  OptionKeyFile = 'k',
  OptionOverwrite = 'o',
  OptionAcceptDescription = 'y',
  OptionQuiet = 'q',
  OptionVerbose = 'v',
  OptionList = 'l',
  OptionTest = 't',
  OptionStdout = 'c',
  OptionThreads = 'T',
  OptionHelp = 'h',
  OptionVersion = 'V',
  OptionBatch = 256,
  OptionSalvage,
  OptionKeepPartial,
};

const option LongOptions[] = {
    {"output-dir", required_argument, nullptr, OptionOutputDirectory},
    {"password-file", required_argument, nullptr, OptionPasswordFile},
    {"key-file", required_argument, nullptr, OptionKeyFile},
    {"overwrite", required_argument, nullptr, OptionOverwrite},
    {"accept-description", no_argument, nullptr, OptionAcceptDescription},
    {"batch", no_argument, nullptr, OptionBatch},
    {"quiet", no_argument, nullptr, OptionQuiet},
    {"verbose", no_argument, nullptr, OptionVerbose},
    {"list", no_argument, nullptr, OptionList},
    {"test", no_argument, nullptr, OptionTest},
    {"stdout", no_argument, nullptr, OptionStdout},
    {"threads", required_argument, nullptr, OptionThreads},
    {"salvage", no_argument, nullptr, OptionSalvage},
    {"keep-partial", no_argument, nullptr, OptionKeepPartial},
    {"help", no_argument, nullptr, OptionHelp},
    {"version", no_argument, nullptr, OptionVersion},
    {nullptr, 0, nullptr, 0},
};

// Leading ':': a missing value is told apart from an unknown option.
const char ShortOptions[] = ":d:p:k:o:yqvltcT:hV";

// An option as the command line spelled it: "-d" or "--output-dir".
struct Given {
  int id;
  std::string spelling;
};

const Given* Find(const std::vector<Given>& given, int id) {
  for (const Given& g : given) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

// The long options a word "--NAME[=VALUE]" may mean: NAME itself, or those
// NAME abbreviates.
std::vector<const option*> LongOptionsOf(const std::string& word) {
  std::string name = word.substr(2, word.find('=') - 2);
  std::vector<const option*> found;
  for (const option* o = LongOptions; o->name != nullptr && !name.empty(); ++o) {
    if (name == o->name) return {o};
    if (std::strncmp(o->name, name.c_str(), name.size()) == 0) found.push_back(o);
  }
  return found;
}

// The message for a word getopt_long did not take (`missing`: it said a
// value is missing). Its libraries tell a value given to an option that
// takes none in different ways, so the word itself is looked at.
std::string RefusedOption(const char* word, int code, bool missing) {
  std::string text = word;
  bool longForm = text.size() > 2 && text[0] == '-' && text[1] == '-';
  std::vector<const option*> meant = longForm ? LongOptionsOf(text) : std::vector<const option*>();
  if (meant.size() == 1 && meant[0]->has_arg == no_argument && text.find('=') != std::string::npos) {
    return std::string("--") + meant[0]->name + " takes no value";
  }
  if (missing) {
    std::string spelling = meant.size() == 1 ? std::string("--") + meant[0]->name : "-" + std::string(1, char(code));
    return "option '" + spelling + "' needs a value";
  }
  if (!longForm) return "unknown option '-" + std::string(1, char(code)) + "'";
  if (meant.size() > 1) {
    std::string matches;
    for (const option* o : meant) matches += std::string(matches.empty() ? "--" : ", --") + o->name;
    return "ambiguous option '" + text.substr(0, text.find('=')) + "': " + matches;
  }
  return "unknown option '" + text.substr(0, text.find('=')) + "'";
}

// Takes one option's value into *options; false with *error for a wrong one.
bool Apply(const Given& given, const char* value, TerminalOptions* options, std::string* error) {
  TerminalSettings& settings = options->settings;
  switch (given.id) {
    case OptionOutputDirectory: options->outputDirectory = value; break;
    case OptionPasswordFile: settings.passwordFile = value; break;
    case OptionKeyFile: settings.keyFile = value; break;
    case OptionAcceptDescription: settings.acceptDescription = true; break;
    case OptionBatch: settings.batch = true; break;
    case OptionQuiet: settings.quiet = true; break;
    case OptionVerbose: settings.verbose = true; break;
    case OptionList: settings.mode = TerminalMode::List; break;
    case OptionTest: settings.mode = TerminalMode::Test; break;
    case OptionStdout: settings.mode = TerminalMode::ToStdout; break;
    case OptionSalvage: options->salvage = true; break;
    case OptionKeepPartial: options->keepPartial = true; break;
    case OptionHelp: options->help = true; break;
    case OptionVersion: options->version = true; break;
    case OptionThreads: {
      char* end = nullptr;
      unsigned long threads = std::strtoul(value, &end, 10);
      if (value[0] < '0' || value[0] > '9' || *end != '\0' || threads > 1024) {
        *error = std::string("the thread count must be a number from 0 to 1024, not '") + value + "'";
        return false;
      }
      options->threads = uint32_t(threads);
      break;
    }
    case OptionOverwrite:
      if (std::strcmp(value, "ask") == 0) {
        settings.overwrite = OverwritePolicy::Ask;
      } else if (std::strcmp(value, "all") == 0) {
        settings.overwrite = OverwritePolicy::ReplaceAll;
      } else if (std::strcmp(value, "none") == 0) {
        settings.overwrite = OverwritePolicy::SkipAll;
      } else {
        *error = std::string("overwrite policy must be ask, all or none, not '") + value + "'";
        return false;
      }
      break;
  }
  return true;
}

// Every option given must apply to the run: a listing or a test writes
// nothing, a password and a key file exclude each other, and so on.
bool CheckFit(const std::vector<Given>& given, std::string* error) {
  const Given* list = Find(given, OptionList);
  const Given* test = Find(given, OptionTest);
  const Given* toStdout = Find(given, OptionStdout);
  const Given* verbose = Find(given, OptionVerbose);
  auto together = [&](int a, int b) {
    const Given* first = Find(given, a);
    const Given* second = Find(given, b);
    if (first == nullptr || second == nullptr) return false;
    *error = first->spelling + " and " + second->spelling + " cannot be given together";
    return true;
  };
  if (together(OptionList, OptionTest) || together(OptionList, OptionStdout) || together(OptionTest, OptionStdout) ||
      together(OptionQuiet, OptionVerbose) || together(OptionPasswordFile, OptionKeyFile)) {
    return false;
  }
  if (toStdout != nullptr) {
    // Contents on a stream cannot be taken back: salvage's promise (a
    // damaged file never under its name) cannot be kept there.
    for (int id : {OptionOutputDirectory, OptionOverwrite, OptionSalvage, OptionKeepPartial}) {
      if (const Given* g = Find(given, id)) {
        *error = g->spelling + " does not apply to " + toStdout->spelling + ": it writes no files";
        return false;
      }
    }
  }
  if (const Given* run = list != nullptr ? list : test) {
    for (int id : {OptionOutputDirectory, OptionOverwrite, OptionKeepPartial}) {
      if (const Given* g = Find(given, id)) {
        *error = g->spelling + " does not apply to " + run->spelling + ": it writes nothing";
        return false;
      }
    }
  }
  if (list != nullptr) {
    // A listing decodes no file: salvage has nothing to recover, and the
    // threads have nothing to decode unless -v asks for the sizes.
    for (int id : {OptionSalvage, OptionThreads}) {
      const Given* g = Find(given, id);
      if (g != nullptr && (id != OptionThreads || verbose == nullptr)) {
        *error = g->spelling + " does not apply to " + list->spelling;
        return false;
      }
    }
  }
  const Given* keepPartial = Find(given, OptionKeepPartial);
  if (keepPartial != nullptr && Find(given, OptionSalvage) == nullptr) {
    *error = keepPartial->spelling + " applies only with --salvage";
    return false;
  }
  return true;
}

}  // namespace

bool ParseTerminalOptions(int argc, char** argv, TerminalOptions* options, std::string* error) {
  opterr = 0;
  std::vector<Given> given;
  for (;;) {
    int index = -1;
    int code = getopt_long(argc, argv, ShortOptions, LongOptions, &index);
    if (code == -1) break;
    if (code == '?' || code == ':') {
      *error = RefusedOption(argv[optind - 1], optopt, code == ':');
      return false;
    }
    Given g{code, index >= 0 ? std::string("--") + LongOptions[index].name : std::string("-") + char(code)};
    if (!Apply(g, optarg, options, error)) return false;
    given.push_back(g);
  }
  if (options->help || options->version) return true;
  if (!CheckFit(given, error)) return false;
  // The package, then the patterns.
  for (int i = optind; i < argc; ++i) {
    if (options->package == nullptr) {
      options->package = argv[i];
    } else {
      options->patterns.push_back(argv[i]);
    }
  }
  return true;
}
