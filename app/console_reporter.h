// What the drivers report, printed: progress and names on standard output,
// messages, warnings and damage on standard error.
#pragma once

#include "archive/report/reporter.h"

namespace nza::app {

class ConsoleReporter final : public Reporter {
 public:
  void Progress(const std::string& file, int percent) override;
  void FileStored(const std::string& file) override;
  void ProgressEnd() override;
  void Extracted(const std::string& path) override;
  void UnknownRunType(uint32_t type) override;
  void Message(const std::string& text) override;
  // The line, when there is one (the reasons themselves are not printed).
  void Damage(const DamageNote& note, const std::string& text) override;
};

}  // namespace nza::app
