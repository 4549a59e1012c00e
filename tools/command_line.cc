/*
 * Turns the arguments after a subcommand's name into an Invocation in one left-to-right pass,
 * testing options against the command's table and the operand count at the end. A failure is
 * printed on standard error and gives nullopt, so an Invocation without "--help" holds exactly
 * operandCount operands. An unknown option goes to reportUnknownWord, which adds the suggestion
 * closestWord picks by edit distance.
 */
#include "tools/command_line.h"

#include <algorithm>
#include <cstdio>

bool Invocation::has(const char* option) const {
  return std::find(options.begin(), options.end(), option) != options.end();
}

const std::string* Invocation::value(const char* option) const {
  auto found = values.find(option);
  return found == values.end() ? nullptr : &found->second;
}

namespace {

// Edits (change, insert or delete one character) that turn `a` into `b`.
size_t editDistance(const std::string& a, const std::string& b) {
  // One row of the distance table is enough: before pass i, row[j] is the cost of turning the
  // first i-1 characters of `a` into the first j of `b`. `diagonal` keeps the old row[j-1], which
  // the pass has already overwritten. "--jsn" against "--json" ends at 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A lone "-" is an operand, hence the size test.
bool isOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

const Option* optionNamed(const Command& command, const std::string& name) {
  for (const Option& o : command.options)
    if (name == o.name) return &o;
  return nullptr;
}

}  // namespace

std::string closestWord(const std::string& word, const std::vector<std::string>& known) {
  std::string best;
  // The limit is exclusive: a word of up to 8 characters accepts 2 edits, one of 9 accepts 3. On a
  // tie the earlier known word stays.
  size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
  for (const std::string& k : known) {
    size_t d = editDistance(word, k);
    if (word.size() >= 3 && k.compare(0, word.size(), word) == 0) d = 1;  // "comp" for "compact"
    if (d < bestDistance) {
      best = k;
      bestDistance = d;
    }
  }
  return best;
}

void reportUnknownWord(const std::string& message, const std::string& word, const std::vector<std::string>& known,
                       const std::string& helpCommand) {
  std::string closest = closestWord(word, known);
  std::fprintf(stderr, "jettool: %s", message.c_str());
  if (!closest.empty()) std::fprintf(stderr, "; did you mean \"%s\"?", closest.c_str());
  std::fprintf(stderr, "\nRun \"%s\" for help.\n", helpCommand.c_str());
}

std::optional<Invocation> parseInvocation(const Command& command, const std::vector<std::string>& args) {
  std::vector<std::string> known = {"--help"};
  for (const Option& o : command.options) known.push_back(o.name);
  const std::string help = std::string("jettool help ") + command.name;

  Invocation invocation;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && isOption(arg)) {
      // "--rows=100" becomes "--rows"; without '=', find gives npos and substr keeps the whole
      // argument.
      std::string option = arg == "-h" ? "--help" : arg.substr(0, arg.find('='));
      if (std::find(known.begin(), known.end(), option) == known.end()) {
        reportUnknownWord("\"" + std::string(command.name) + "\" has no option \"" + option + "\"", option, known,
                          help);
        return std::nullopt;
      }
      // A repeated option is listed once, but its later value wins: "--rows 1 --rows 2" leaves
      // "2".
      if (!invocation.has(option.c_str())) invocation.options.push_back(option);
      const Option* o = optionNamed(command, option);
      if (!o || !o->value) continue;
      // Only an '=' makes the argument longer than the option name here, so "--rows=" stores an
      // empty value.
      if (arg.size() > option.size()) {
        invocation.values[option] = arg.substr(option.size() + 1);
      } else if (i + 1 < args.size()) {
        // The next argument is taken even when it starts with '-', and stepping over it keeps it
        // out of the operands.
        invocation.values[option] = args[++i];
      } else {
        std::fprintf(stderr, "jettool: \"%s\" needs a value: %s %s\nRun \"%s\" for help.\n", option.c_str(),
                     option.c_str(), o->value, help.c_str());
        return std::nullopt;
      }
    } else {
      invocation.operands.push_back(arg);
    }
  }
  // "--help" waives the operand count, so the operands may then be empty.
  if (invocation.has("--help") || invocation.operands.size() == command.operandCount) return invocation;
  std::fprintf(stderr, "jettool: \"%s\" takes %s, but %zu %s given.\nusage: jettool %s %s\nRun \"%s\" for more.\n",
               command.name, command.operands, invocation.operands.size(),
               invocation.operands.size() == 1 ? "was" : "were", command.name, command.operands, help.c_str());
  return std::nullopt;
}
