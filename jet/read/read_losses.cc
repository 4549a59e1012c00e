#include "jet/read/read_losses.h"

namespace jet {

std::string damageDetail(const Error& e) {
  std::string text = e.description();
  const std::string marker = " is damaged: ";
  const std::string advice = ". Restore it from a backup.";
  size_t at = text.find(marker);
  if (at != std::string::npos) text.erase(0, at + marker.size());
  // Each cut is made only where its phrase is found, so other text passes unchanged: "a.mdb is
  // damaged: bad page. Restore it from a backup." becomes "bad page".
  if (text.size() >= advice.size() && text.compare(text.size() - advice.size(), advice.size(), advice) == 0) {
    text.erase(text.size() - advice.size());
  }
  return text;
}

void recordLoss(LossList& losses, CompactLoss::Kind kind, const std::string& table, const std::string& location,
                const std::string& description) {
  CompactLoss loss;
  loss.kind = kind;
  loss.table = table;
  loss.location = location;
  loss.number = kDamaged;
  loss.description = description;
  losses.push_back(std::move(loss));
}

}  // namespace jet
