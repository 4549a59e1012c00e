// How far a long piece of engine work has got, for people watching it: jettool's
// progress line on a terminal, and Pellorin's window, which must keep painting
// while a large database compacts. The engine calls it from the thread doing the
// work, often (every few pages), so an implementation must be cheap.
#pragma once

#include <cstdint>

namespace jet {

class Progress {
 public:
  enum class Stage { kReading, kWriting, kVerifying };

  virtual ~Progress() = default;
  // `done` of `total` pages of `stage`; `done` never goes down within a stage.
  virtual void advance(Stage stage, uint64_t done, uint64_t total) = 0;
};

}  // namespace jet
