// What a driver tells as it runs: the counts of warnings and damage, and the
// reporter that hears every line (driver_report.cpp formats them).
#pragma once

#include <cstdint>
#include <string>

#include "archive/report/reporter.h"
#include "platform/platform.h"

namespace nza {

// What a driver could not do without failing as a whole, and the reporter
// it tells everything through: files that could not be read, written or
// stored, each one also named to the reporter.
struct DriverReport {
  uint32_t warnings = 0;
  // Files or blocks found damaged by the checks of -i archives (also named
  // to the reporter); the run goes on and fails at the end.
  uint32_t damaged = 0;
  // Selected files that x did not put in place whole (not created, cut
  // short, damaged): the count of extracted files leaves them out.
  uint32_t unwritten = 0;

  // Receives progress, names, messages and damage; the front end prints
  // them. Without a reporter they are dropped (the counts are still kept).
  Reporter* reporter = nullptr;

  // Formats a message (one or more whole lines) and hands it to the reporter.
  void Say(const char* format, ...) NZA_PRINTF_FORMAT(2, 3);
  // The same, for something not done in full: counted in warnings.
  void Warn(const char* format, ...) NZA_PRINTF_FORMAT(2, 3);
  // The same, for damage, with its reasons.
  void Damage(const DamageNote& note, const char* format, ...) NZA_PRINTF_FORMAT(3, 4);
  // The reasons of damage that no line names (the result code alone does):
  // handed with an empty text.
  void Reason(const DamageNote& note) {
    if (reporter) reporter->Damage(note, std::string());
  }

  void Progress(const std::string& file, int percent) {
    if (reporter) reporter->Progress(file, percent);
  }
  void FileStored(const std::string& file) {
    if (reporter) reporter->FileStored(file);
  }
  void ProgressEnd() {
    if (reporter) reporter->ProgressEnd();
  }
  void Extracted(const std::string& path) {
    if (reporter) reporter->Extracted(path);
  }
  void UnknownRunType(uint32_t type) {
    if (reporter) reporter->UnknownRunType(type);
  }
};

}  // namespace nza
