/*
 * Turns progress reports into one line per stage on standard error. advance() decides whether a
 * report is worth drawing, draw() writes it over the previous one, and endLine() closes the line
 * when the stage changes or the object is destroyed. The delay before anything shows runs from
 * construction, while speed is measured from the start of the current stage.
 */
#include "tools/progress_line.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

const char* stageName(jet::Progress::Stage stage) {
  switch (stage) {
    case jet::Progress::Stage::kReading: return "reading";
    case jet::Progress::Stage::kWriting: return "writing";
    case jet::Progress::Stage::kVerifying: return "verifying";
  }
  return "working";
}

// Text that is not a number reads as 0, which shows the line at once.
std::chrono::steady_clock::duration delayFromEnvironment() {
  const char* text = std::getenv("JETTOOL_PROGRESS_AFTER");
  double seconds = text ? std::atof(text) : 1.0;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

ProgressLine::ProgressLine(bool wanted)
    : enabled_(wanted && isatty(fileno(stderr))), delay_(delayFromEnvironment()), start_(Clock::now()) {}

ProgressLine::~ProgressLine() { endLine(); }

void ProgressLine::advance(Stage stage, uint64_t done, uint64_t total) {
  if (!enabled_) return;
  Clock::time_point now = Clock::now();
  // Closing the old line also clears drawn_, so the new stage's first line is not held back by the
  // redraw interval.
  if (!started_ || stage != stage_) {
    endLine();
    started_ = true;
    stage_ = stage;
    stageStart_ = now;
    finished_ = false;
  }
  // Once a stage has shown its total, further reports for it are ignored.
  if (now - start_ < delay_ || finished_) return;
  // The report that reaches the total skips the interval; otherwise a stage could end with its
  // line stuck below 100%.
  if (drawn_ && done < total && now - lastDrawn_ < kRedrawInterval) return;
  draw(done, total, now);
}

void ProgressLine::draw(uint64_t done, uint64_t total, Clock::time_point now) {
  double seconds = std::chrono::duration<double>(now - stageStart_).count();
  double rate = seconds > 0 ? double(done) / seconds : 0;
  // Rounds down: 1200 of 5000 gives 24, and 4999 of 5000 gives 99. An empty stage counts as
  // complete, which also avoids dividing by zero.
  unsigned percent = total > 0 ? unsigned(done * 100 / total) : 100;
  char left[32] = "";
  if (done < total && rate > 0) std::snprintf(left, sizeof left, ", %.0f s left", double(total - done) / rate);
  char line[160];
  int length = std::snprintf(line, sizeof line, "%-9s %llu of %llu pages (%u%%), %.0f pages/s%s", stageName(stage_),
                             static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), percent,
                             rate, left);
  // Blanks over the end of a longer line drawn before; no terminal escapes, which
  // not every console understands.
  int blanks = drawn_ && lastLength_ > length ? lastLength_ - length : 0;
  // A line of 52 characters after one of 60 is followed by 8 blanks.
  std::fprintf(stderr, "\r%s%*s", line, blanks, "");
  std::fflush(stderr);
  lastLength_ = length;
  drawn_ = true;
  finished_ = done >= total;
  lastDrawn_ = now;
}

void ProgressLine::endLine() {
  if (drawn_) std::fputs("\n", stderr);
  drawn_ = false;
}
