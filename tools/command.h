// A jettool subcommand: its name, its argument synopsis, one line of help, and the
// function that runs it. Each subcommand lives in its own <name>_command.cc and is
// listed once in the table in jettool.cc. A command prints its results on standard
// output and returns the process exit code; failures are thrown as jet::Error and
// printed by jettool as "error N: description".
#pragma once

#include <string>
#include <vector>

struct Command {
  const char* name;
  const char* arguments;
  const char* summary;
  // `args` are the arguments after the command name, UTF-8.
  int (*run)(const std::vector<std::string>& args);
};

int runInfo(const std::vector<std::string>& args);
int runDump(const std::vector<std::string>& args);
int runCheck(const std::vector<std::string>& args);
int runCompact(const std::vector<std::string>& args);
int runGenerate(const std::vector<std::string>& args);
