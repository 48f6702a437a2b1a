// A reporter that keeps what it is told, in order, to hand it on later: the
// parallel compressor runs the one-thread driver on worker threads, each into
// one of these, and replays them into the real reporter in archive order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "archive/report/reporter.h"

namespace nza {

class RecordingReporter final : public Reporter {
 public:
  enum class Kind { Progress, FileStored, ProgressEnd, Extracted, UnknownRunType, Message, Warning, Damage };
  struct Call {
    Kind kind = Kind::Message;
    std::string text;  // the file, path or line
    int64_t number = 0;  // the percent or the run type
    DamageNote note;
  };

  // Without a lock the recorder is for one thread. With one, every call is
  // recorded under it and wake (when given) is notified after it, so that
  // another thread holding the lock can wait for calls and Take them.
  explicit RecordingReporter(std::mutex* lock = nullptr, std::condition_variable* wake = nullptr)
      : lock_(lock), wake_(wake) {}

  void Progress(const std::string& file, int percent) override { Record(Kind::Progress, file, percent); }
  void FileStored(const std::string& file) override { Record(Kind::FileStored, file); }
  void ProgressEnd() override { Record(Kind::ProgressEnd, std::string()); }
  void Extracted(const std::string& path) override { Record(Kind::Extracted, path); }
  void UnknownRunType(uint32_t type) override { Record(Kind::UnknownRunType, std::string(), type); }
  void Message(const std::string& text) override { Record(Kind::Message, text); }
  void Warning(const std::string& text) override { Record(Kind::Warning, text); }
  void Damage(const DamageNote& note, const std::string& text) override;

  // The calls so far (the caller holds the lock, when there is one).
  const std::vector<Call>& Calls() const { return calls_; }
  // Takes the calls so far out of the recorder (under the lock, as above).
  std::vector<Call> Take();

  // Makes a call again on another reporter.
  static void Replay(const Call& call, Reporter& to);
  // Makes the calls again on another reporter, in their order.
  static void Replay(const std::vector<Call>& calls, Reporter& to);

 private:
  void Record(Kind kind, const std::string& text, int64_t number = 0);
  void Keep(Call call);

  std::mutex* lock_;
  std::condition_variable* wake_;
  std::vector<Call> calls_;
};

}  // namespace nza
