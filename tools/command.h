// A jettool subcommand: its name, operands, options, help, and the function that
// runs it. Each subcommand lives in its own <name>_command.cc and is listed once in
// the table in jettool.cc. A command prints its results on standard output and
// returns the process exit code; failures are thrown as jet::Error and printed by
// jettool as "error N: description".
#pragma once

#include <map>
#include <string>
#include <vector>

struct Option {
  const char* name;  // "--json"
  const char* help;
  const char* value = nullptr;  // what follows the option ("N", "jet3|jet4"); nullptr for a flag
};

// A command line taken apart: operands in order, and the options given (each once,
// wherever it stood among the operands), with the values of those that take one.
struct Invocation {
  std::vector<std::string> operands;  // UTF-8
  std::vector<std::string> options;
  std::map<std::string, std::string> values;
  bool has(const char* option) const;
  // The value given to `option`, or nullptr when the option was not given.
  const std::string* value(const char* option) const;
};

struct Command {
  const char* name;
  const char* operands;  // synopsis: "FILE", "SRC DST"
  size_t operandCount;
  const char* summary;
  std::vector<Option> options;
  const char* exitCodes;  // what 0 and 1 mean for this command
  const char* example;
  int (*run)(const Invocation& invocation);
};

// Exit codes shared by every command.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitProblems = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitEngineFailure = 3;

int runInfo(const Invocation& invocation);
int runDump(const Invocation& invocation);
int runCheck(const Invocation& invocation);
int runCompact(const Invocation& invocation);
int runGenerate(const Invocation& invocation);
