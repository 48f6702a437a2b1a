// A reporter for the driver tests: records every call in order (through the
// library's recorder) and comes wired into a DriverReport.
#pragma once

#include <string>
#include <vector>

#include "archive/drivers.h"
#include "archive/report/recording_reporter.h"

namespace nza::test {

struct FakeReporter {
  using Kind = RecordingReporter::Kind;

  RecordingReporter recorder;
  DriverReport report;

  FakeReporter() { report.reporter = &recorder; }
  FakeReporter(const FakeReporter&) = delete;
  FakeReporter& operator=(const FakeReporter&) = delete;

  const std::vector<RecordingReporter::Call>& Calls() const { return recorder.Calls(); }

  // The texts of the calls of one kind, in order.
  std::vector<std::string> Of(Kind kind) const {
    std::vector<std::string> texts;
    for (const auto& call : Calls())
      if (call.kind == kind) texts.push_back(call.text);
    return texts;
  }
  std::vector<DamageNote> Damages() const {
    std::vector<DamageNote> notes;
    for (const auto& call : Calls())
      if (call.kind == Kind::Damage) notes.push_back(call.note);
    return notes;
  }
  // Every line for standard error (messages, warnings, damage), in order.
  std::string Lines() const {
    std::string all;
    for (const auto& call : Calls())
      if (call.kind == Kind::Message || call.kind == Kind::Warning || call.kind == Kind::Damage) all += call.text;
    return all;
  }
};

}  // namespace nza::test
