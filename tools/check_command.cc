// jettool check FILE [--strict] [--json] [--quiet]: prints every structural problem
// of the database, one per line, then a total by kind, and exits 1 when there is
// any. --strict adds the rules a freshly compacted file meets: no free and no
// unreferenced page, exact row counts.
#include <cstdio>
#include <map>
#include <string>

#include "jet/check.h"
#include "jet/database.h"
#include "tools/command.h"
#include "tools/input_checks.h"
#include "tools/json_object.h"
#include "tools/progress_line.h"

namespace {

// The kind of a problem, by the rule that found it; the check words each rule's
// finding its own way, and the first fragment that matches tells.
std::string problemKind(const std::string& problem) {
  static const std::pair<const char*, const char*> kKinds[] = {
      {"index ", "index"},
      {"free inside the file", "free page"},
      {"nothing refers to", "unreferenced page"},
      {" free bytes but has ", "free-space field"},
      {"the wrong number of free bytes", "free-space field"},
      {"definition page ", "free-space field"},
      {" rows but holds ", "row count"},
      {"used twice", "page ownership"},
      {"marked free", "page ownership"},
      {"beyond the end", "page ownership"},
      {"belongs to something else", "page ownership"},
      {"map", "usage map"},
  };
  for (const auto& [fragment, kind] : kKinds)
    if (problem.find(fragment) != std::string::npos) return kind;
  return "other";
}

std::map<std::string, size_t> countByKind(const std::vector<std::string>& problems) {
  std::map<std::string, size_t> counts;
  for (const std::string& p : problems) ++counts[problemKind(p)];
  return counts;
}

void printText(const std::string& path, const std::vector<std::string>& problems) {
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (problems.empty()) {
    std::printf("%s: sound\n", path.c_str());
    return;
  }
  std::string kinds;
  for (const auto& [kind, count] : countByKind(problems))
    kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(count);
  std::printf("%s: %zu problem%s by kind: %s\n", path.c_str(), problems.size(), problems.size() == 1 ? "" : "s",
              kinds.c_str());
}

void printJson(const std::string& path, bool strict, const std::vector<std::string>& problems) {
  JsonObject kinds;
  for (const auto& [kind, count] : countByKind(problems)) kinds.number(kind.c_str(), count);
  std::vector<std::string> listed;
  for (const std::string& p : problems)
    listed.push_back(JsonObject().text("kind", problemKind(p)).text("problem", p).str());
  std::printf("%s\n", JsonObject()
                          .text("file", path)
                          .flag("strict", strict)
                          .flag("sound", problems.empty())
                          .number("problemCount", problems.size())
                          .raw("problemsByKind", kinds.str())
                          .raw("problems", jsonArray(listed))
                          .str()
                          .c_str());
}

}  // namespace

int runCheck(const Invocation& invocation) {
  const std::string& path = invocation.operands[0];
  const bool strict = invocation.has("--strict");
  const bool quiet = invocation.has("--quiet");
  checkDatabaseToRead(path);
  std::vector<std::string> problems;
  {
    ProgressLine progress(!quiet);
    jet::Database db = jet::Database::open(path, &progress);
    db.watchReads(&progress, jet::Progress::Stage::kVerifying);
    problems = jet::checkDatabase(db, strict);
    progress.advance(jet::Progress::Stage::kVerifying, db.pageCount(), db.pageCount());
    db.watchReads(nullptr, jet::Progress::Stage::kVerifying);
  }
  if (!quiet && invocation.has("--json")) printJson(path, strict, problems);
  if (!quiet && !invocation.has("--json")) printText(path, problems);
  return problems.empty() ? kExitSuccess : kExitProblems;
}
