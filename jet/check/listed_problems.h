// Problems of one kind that can come once per row, entry or page: the first
// kListed are listed, the others counted on one line, so that a structure gone
// wrong as a whole (a lost index tree, a map of a damaged region) costs neither
// memory nor a line for each of its rows or pages.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jet {

inline constexpr uint64_t kProblemsListed = 100;

class ListedProblems {
 public:
  // `subject`, unless empty, starts each line ("index 0 ('Id') of table 'T'");
  // `rest` says what the ones not listed are ("rows have no entry").
  ListedProblems(std::vector<std::string>& problems, std::string subject, std::string rest)
      : problems_(problems), subject_(std::move(subject)), rest_(std::move(rest)) {}

  // Lists the problem `what()` words, after the subject, or counts it.
  template <typename What>
  void add(const What& what) {
    if (++found_ <= kProblemsListed) problems_.push_back(lead() + what());
  }
  // Adds the line that counts the ones not listed, if any.
  void finish() {
    if (found_ <= kProblemsListed) return;
    problems_.push_back(lead() + std::to_string(found_ - kProblemsListed) + " more " + rest_ + " (the first " +
                        std::to_string(kProblemsListed) + " are listed)");
  }

 private:
  std::string lead() const { return subject_.empty() ? std::string() : subject_ + ": "; }

  std::vector<std::string>& problems_;
  std::string subject_;
  std::string rest_;
  uint64_t found_ = 0;
};

}  // namespace jet
