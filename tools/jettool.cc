// jettool COMMAND ARGS...: looks at Jet databases the way the engine sees them.
// Exit codes: 0 success, 1 the command found problems, 2 usage error, 3 a numbered
// engine failure (printed as "error N: description" on standard error).
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "jet/error.h"
#include "resources/version.h"
#include "tools/command.h"
#include "tools/command_line.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

// Shared by the commands that offer a report: info, compact and check. kQuiet below goes with
// compact and check.
const Option kJson = {"--json", "print the report as one JSON object"};
const Option kQuiet = {"--quiet", "print no report and no progress; the exit code tells"};

// One table drives dispatch in main(), both help screens and the candidates offered for a mistyped
// name, so a command appears in all of them through its row here. The operand count must agree
// with the operand names beside it, as 2 does with "SRC DST". A summary must begin with a
// lower-case ASCII letter, because printCommandHelp() capitalises it by arithmetic. The table is
// built on the first call and lives until exit, which keeps the pointers from commandNamed()
// valid.
const std::vector<Command>& commands() {
  static const std::vector<Command> kCommands = {
      {"info", "FILE", 1, "version, page size, code page, sort order, pages by kind, reclaimable bytes",
       {kJson},
       "0 the database was read",
       "jettool info quarveldb.mdb", runInfo},
      {"dump", "FILE", 1, "catalog, schema and every row, one JSON object per line",
       {},
       "0 the database was read",
       "jettool dump quarveldb.mdb > quarveldb.jsonl", runDump},
      {"compact", "SRC DST", 2, "writes a compacted, verified copy of SRC to DST and reports what it did",
       {{"--force", "replace DST when it exists (without it an existing DST is refused)"}, kJson, kQuiet},
       "0 the copy holds every row and value of SRC, 1 the copy differs or lost rows or values of a damaged SRC",
       "jettool compact quarveldb.mdb compacted.mdb && jettool check --strict compacted.mdb", runCompact},
      {"check", "FILE", 1, "structural check of pages, maps and indexes; exits 1 on problems",
       {{"--strict", "also require what a freshly compacted file meets: no free or unreferenced page, exact row counts"},
        kJson, kQuiet},
       "0 the database is sound, 1 problems were found (one a line, then a total by kind)",
       "jettool check --strict compacted.mdb", runCheck},
      {"generate", "DST", 1, "writes a used database of a chosen size for tests and benchmarks",
       {{"--format", "the version to write (default jet4)", "jet3|jet4"},
        {"--rows", "order lines to write (or --size)", "N"},
        {"--size", "the size to reach, in MB (or --rows)", "MB"},
        {"--deleted", "percent of the rows written and then deleted (default 0)", "PERCENT"},
        {"--seed", "the seed of the contents; the same options give the same file (default 1)", "S"}},
       "0 the database was written",
       "jettool generate --size 50 --deleted 20 used.mdb", runGenerate},
  };
  return kCommands;
}

// Candidates for reportUnknownWord(). "help" is put in by hand because main() handles it before
// searching the table, so it has no row there.
std::vector<std::string> commandNames() {
  std::vector<std::string> names = {"help"};
  for (const Command& c : commands()) names.push_back(c.name);
  return names;
}

// Matches the whole name, case included: "info" is found, while "Info" and "inf" give nullptr,
// which callers must test for.
const Command* commandNamed(const std::string& name) {
  for (const Command& c : commands())
    if (name == c.name) return &c;
  return nullptr;
}

// The stream is the caller's choice: help that was asked for goes to standard output, while a bare
// `jettool` gets it on standard error, out of any redirected output.
void printGeneralHelp(FILE* out) {
  std::fprintf(out,
               "jettool %s: looks inside Jet 3 and Jet 4 databases (Access 97 to 2003), checks them and writes\n"
               "compacted copies, with the engine of %s.\n\n"
               "usage: jettool COMMAND [OPTIONS] OPERANDS\n"
               "       jettool help COMMAND     (or jettool COMMAND --help): one command in full\n"
               "       jettool --version\n\ncommands:\n",
               PELLORIN_VERSION_TEXT, PELLORIN_EXE_NAME);
  for (const Command& c : commands()) {
    // The longest synopsis, "compact SRC DST", has 15 characters and fits the 16-column field; a
    // longer one would not be cut but would push its summary out of line.
    std::string synopsis = std::string(c.name) + " " + c.operands;
    std::fprintf(out, "  %-16s %s\n", synopsis.c_str(), c.summary);
  }
  std::fprintf(out,
               "\nOptions may come before or after the operands; \"--\" ends them.\n"
               "Exit codes: 0 success, 1 the command found problems, 2 usage error, 3 an engine failure\n"
               "(printed as \"error N: description\" on standard error).\n");
}

void printCommandHelp(const Command& c) {
  std::string options;
  // Gives "--rows N" for an option that takes a value and "--json" for one that does not.
  auto spelled = [](const Option& o) { return o.value ? std::string(o.name) + " " + o.value : std::string(o.name); };
  for (const Option& o : c.options) options += " [" + spelled(o) + "]";
  // The first letter is raised by its distance from 'a', so "writes a compacted" prints as "Writes
  // a compacted". The full stop comes from the format, so summaries carry none.
  std::printf("usage: jettool %s %s%s\n\n%c%s.\n\noptions:\n", c.name, c.operands, options.c_str(),
              c.summary[0] - 'a' + 'A', c.summary + 1);
  for (const Option& o : c.options) std::printf("  %-20s %s\n", spelled(o).c_str(), o.help);
  // Printed by hand because no row of the table lists it; runCommand() answers it for every
  // command.
  std::printf("  %-20s %s\n", "--help", "show this help");
  std::printf("\nexit codes: %s, 2 usage error, 3 an engine failure (\"error N: description\")\n", c.exitCodes);
  std::printf("\nexample:\n  %s\n", c.example);
}

// Takes the words after `help`, `--help` or `-h`. No word, or `help` alone, means the general
// help.
int help(const std::vector<std::string>& args) {
  if (args.empty() || (args.size() == 1 && args[0] == "help")) {
    printGeneralHelp(stdout);
    return kExitSuccess;
  }
  const Command* c = commandNamed(args[0]);
  // A wrong name is reported ahead of surplus words: "help inof extra" complains about "inof",
  // while "help info extra" prints the usage line.
  if (!c || args.size() > 1) {
    if (!c) reportUnknownWord("no command \"" + args[0] + "\"", args[0], commandNames(), "jettool --help");
    else std::fprintf(stderr, "usage: jettool help [COMMAND]\n");
    return kExitUsage;
  }
  printCommandHelp(*c);
  return kExitSuccess;
}

// Turns the parse result and the engine's exceptions into exit codes. Parsing stands outside the
// try block, so only what the command itself throws is mapped to 3; exceptions of other types pass
// through.
int runCommand(const Command& command, const std::vector<std::string>& args) {
  std::optional<Invocation> invocation = parseInvocation(command, args);
  if (!invocation) return kExitUsage;
  // Answered before command.run, so asking for help never starts the command.
  if (invocation->has("--help")) {
    printCommandHelp(command);
    return kExitSuccess;
  }
  try {
    return command.run(*invocation);
  } catch (const jet::Error& e) {
    std::fprintf(stderr, "error %d: %s\n", e.number(), e.description());
    return kExitEngineFailure;
  } catch (const std::bad_alloc&) {
    // Reported under the engine's own out-of-memory number, from a literal, so no message string
    // has to be built while memory is short.
    std::fprintf(stderr, "error %d: there is not enough memory for this database. Close other programs and try again.\n",
                 int(jet::kOutOfMemory));
    return kExitEngineFailure;
  }
}

// The arguments as UTF-8: Windows hands main() the ANSI code page, so read the
// wide command line there.
std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Entry 0 is the program name.
  for (int i = 1; i < count; ++i) {
    // With length -1 the count includes the closing zero: "é" takes two UTF-8 bytes, so n is 3 and
    // the string gets 2. The second call writes that zero onto the string's own terminator. An
    // empty argument gives 1 and a failed conversion 0; both stay in the list as empty strings, so
    // later operands keep their positions.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &s[0], n, nullptr, nullptr);
    args.push_back(s);
  }
  // The pointers and their strings share one block, so a single call releases them once the copies
  // are made.
  LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  return args;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes on every platform: no CR before each LF of a dump.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> args = arguments(argc, argv);
  if (args.empty()) {
    printGeneralHelp(stderr);
    return kExitUsage;
  }
  const std::string& word = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  // The remaining words go along, so `jettool --help info` does the same as `jettool help info`.
  if (word == "--help" || word == "-h" || word == "help") return help(rest);
  if (word == "--version") {
    std::printf("jettool %s (%s %s)\n", PELLORIN_VERSION_TEXT, PELLORIN_TITLE, PELLORIN_VERSION_TEXT);
    return kExitSuccess;
  }
  if (const Command* c = commandNamed(word)) return runCommand(*c, rest);
  // A dash with more behind it counts as an option, so "--json" placed before the command gets its
  // own message; a lone "-" is reported as an unknown command.
  if (word.size() > 1 && word[0] == '-') {
    reportUnknownWord("no option \"" + word + "\" before a command", word, {"--help", "--version"}, "jettool --help");
  } else {
    reportUnknownWord("no command \"" + word + "\"", word, commandNames(), "jettool --help");
  }
  return kExitUsage;
}
