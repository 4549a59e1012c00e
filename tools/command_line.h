// Taking a jettool command line apart the way people expect of command-line tools:
// options before, between or after the operands, a value after its option
// ("--rows 100" or "--rows=100"), "--" ending the options, and a word the tool does
// not know named together with the closest one it does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/command.h"

// The invocation of `command` from the arguments after its name, or nullopt after
// printing on standard error what is wrong with them. "--help" and "-h" are kept as
// the option "--help" whatever else is given.
std::optional<Invocation> parseInvocation(const Command& command, const std::vector<std::string>& args);

// The word of `known` closest to `word` when it is close enough to be a slip of the
// keyboard (a few letters changed, left out or added, or a prefix), else "".
std::string closestWord(const std::string& word, const std::vector<std::string>& known);

// Prints `message`, and "did you mean ...?" when there is a close word, on standard
// error; says where the help is.
void reportUnknownWord(const std::string& message, const std::string& word, const std::vector<std::string>& known,
                       const std::string& helpCommand);
