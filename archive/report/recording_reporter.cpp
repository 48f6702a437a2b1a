/*
 * Turns reporter calls into stored Call values and later makes them again on another Reporter.
 * Record and Damage each fill a Call and pass it to Keep, which appends it, under the lock when
 * there is one. Take empties the list, and Replay picks the method to call by kind.
 */
#include "archive/report/recording_reporter.h"

#include <utility>

namespace nza {

void RecordingReporter::Record(Kind kind, const std::string& text, int64_t number) {
  Call call;
  call.kind = kind;
  call.text = text;
  call.number = number;
  Keep(std::move(call));
}

void RecordingReporter::Damage(const DamageNote& note, const std::string& text) {
  Call call;
  call.kind = Kind::Damage;
  call.text = text;
  call.note = note;
  Keep(std::move(call));
}

void RecordingReporter::Keep(Call call) {
  if (!lock_) {
    calls_.push_back(std::move(call));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(*lock_);
    calls_.push_back(std::move(call));
  }
  // Notified after the lock is released, so the woken thread need not wait for it.
  if (wake_) wake_->notify_one();
}

// Does not lock: the caller already holds the mutex, and locking it twice would deadlock.
std::vector<RecordingReporter::Call> RecordingReporter::Take() {
  std::vector<Call> taken;
  taken.swap(calls_);
  return taken;
}

void RecordingReporter::Replay(const Call& call, Reporter& to) {
  switch (call.kind) {
    case Kind::Progress: to.Progress(call.text, static_cast<int>(call.number)); break;
    case Kind::FileStored: to.FileStored(call.text); break;
    case Kind::ProgressEnd: to.ProgressEnd(); break;
    case Kind::Extracted: to.Extracted(call.text); break;
    // Any uint32_t fits in the int64_t number, so the cast gives back the same type.
    case Kind::UnknownRunType: to.UnknownRunType(static_cast<uint32_t>(call.number)); break;
    case Kind::Message: to.Message(call.text); break;
    case Kind::Warning: to.Warning(call.text); break;
    case Kind::Damage: to.Damage(call.note, call.text); break;
  }
}

void RecordingReporter::Replay(const std::vector<Call>& calls, Reporter& to) {
  for (const Call& call : calls) Replay(call, to);
}

}  // namespace nza
