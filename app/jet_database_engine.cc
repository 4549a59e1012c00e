#include "app/jet_database_engine.h"

#include <windows.h>

#include "jet/db_engine.h"
#include "jet/error.h"
#include "platform/failure.h"

namespace pellorin {
namespace {

std::string toUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring fromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// The engine reports progress from the thread that runs the click, the window's
// own: each report is a chance for the windows to answer.
class WindowsKeptAlive : public jet::Progress {
 public:
  explicit WindowsKeptAlive(Runtime& runtime) : runtime_(runtime) {}
  void advance(Stage, uint64_t, uint64_t) override { runtime_.keepWindowsAlive(); }

 private:
  Runtime& runtime_;
};

// One loss per row or value; a dropped row located by its page alone ("page 18",
// not "page 18 row 3") stands for a page whose rows could not be counted.
CompactLosses lossesOf(const jet::CompactReport& report) {
  CompactLosses losses;
  for (const jet::CompactLoss& loss : report.losses) {
    if (loss.kind == jet::CompactLoss::Kind::kRowDropped) {
      ++losses.rowsDropped;
      if (loss.location.find(" row ") == std::string::npos) losses.moreRowsUncounted = true;
    }
    if (loss.kind == jet::CompactLoss::Kind::kValueNulled) ++losses.valuesNulled;
  }
  return losses;
}

class JetDatabaseEngine : public DatabaseEngine {
 public:
  explicit JetDatabaseEngine(Runtime& runtime) : progress_(runtime) {}

  void CheckCompactable(const std::wstring& source) override {
    try {
      engine_.CheckCompactable(toUtf8(source));
    } catch (const jet::Error& error) {
      throw Failure(error.number(), fromUtf8(error.description()));
    }
  }

  CompactLosses CompactDatabase(const std::wstring& source, const std::wstring& target) override {
    try {
      return lossesOf(engine_.CompactDatabase(toUtf8(source), toUtf8(target), &progress_));
    } catch (const jet::Error& error) {
      throw Failure(error.number(), fromUtf8(error.description()));
    }
  }

 private:
  jet::DBEngine engine_;
  WindowsKeptAlive progress_;
};

}  // namespace

std::unique_ptr<DatabaseEngine> createJetDatabaseEngine(Runtime& runtime) {
  return std::make_unique<JetDatabaseEngine>(runtime);
}

}  // namespace pellorin
