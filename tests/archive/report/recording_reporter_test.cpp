// The recorder behind the parallel compressor: it keeps every call in order,
// texts of any length included, replays them unchanged, and with a lock lets
// another thread wait for calls and take them while they come.
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "archive/report/recording_reporter.h"

namespace nza {
namespace {

using Kind = RecordingReporter::Kind;

// Makes one call of each of the eight kinds, in the order the kinds table of the replay test lists
// them. A call added, dropped or moved here also shifts that table, the expected count and the
// fixed indices checked there.
void TellEverything(Reporter& to, const std::string& longText) {
  to.Progress("a.txt", 42);
  to.FileStored("a.txt");
  to.Warning("Warning: " + longText + "\n");
  to.UnknownRunType(7);
  to.ProgressEnd();
  to.Extracted("out/a.txt");
  to.Message("");
  DamageNote note = BlockDamage(1, 3, 4096, "a check");
  note.detail = "the decoder's reason";
  note.file = "a.txt";
  to.Damage(note, "Error: damaged\n");
}

TEST(RecordingReporter, KeepsAndReplaysEveryCallInOrder) {
  const std::string longText(5000, 'y');
  RecordingReporter first;
  TellEverything(first, longText);
  const std::vector<RecordingReporter::Call>& calls = first.Calls();
  // Stops the test here on a wrong count, since the checks below index up to 7.
  ASSERT_EQ(calls.size(), 8u);
  const std::vector<Kind> kinds = {Kind::Progress,    Kind::FileStored, Kind::Warning, Kind::UnknownRunType,
                                   Kind::ProgressEnd, Kind::Extracted,  Kind::Message, Kind::Damage};
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(calls[i].kind, kinds[i]) << i;
  EXPECT_EQ(calls[0].number, 42);
  EXPECT_EQ(calls[2].text, "Warning: " + longText + "\n");
  EXPECT_EQ(calls[3].number, 7);
  // BlockDamage was given index 1 of 3 and the note counts blocks from one, so it holds 2.
  EXPECT_EQ(calls[7].note.block, 2u);
  EXPECT_EQ(calls[7].note.blockCount, 3u);
  EXPECT_EQ(calls[7].note.offset, 4096);
  EXPECT_EQ(calls[7].note.detail, "the decoder's reason");

  // A replay is the same calls: recorded again, they compare equal.
  RecordingReporter second;
  RecordingReporter::Replay(calls, second);
  ASSERT_EQ(second.Calls().size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(second.Calls()[i].kind, calls[i].kind) << i;
    EXPECT_EQ(second.Calls()[i].text, calls[i].text) << i;
    EXPECT_EQ(second.Calls()[i].number, calls[i].number) << i;
    EXPECT_EQ(second.Calls()[i].note.check, calls[i].note.check) << i;
    EXPECT_EQ(second.Calls()[i].note.file, calls[i].note.file) << i;
  }
  // Taking empties the recorder.
  EXPECT_EQ(first.Take().size(), 8u);
  EXPECT_TRUE(first.Calls().empty());
}

TEST(RecordingReporter, AnotherThreadTakesTheCallsAsTheyCome) {
  std::mutex lock;
  std::condition_variable wake;
  // Takes pointers to the mutex and the condition variable, so both are declared first and outlive
  // it.
  RecordingReporter recorder(&lock, &wake);
  constexpr int kCalls = 2000;
  std::thread worker([&] {
    for (int i = 0; i < kCalls; ++i) recorder.Progress("f", i);
  });
  std::vector<RecordingReporter::Call> taken;
  // Ends by count: once call 2000 is taken, nothing would wake another wait.
  while (taken.size() < static_cast<size_t>(kCalls)) {
    std::unique_lock<std::mutex> hold(lock);
    // The condition is tested under the lock before sleeping, so calls recorded before this thread
    // got here are not missed. Waiting releases the mutex, which lets the worker go on recording.
    wake.wait(hold, [&] { return !recorder.Calls().empty(); });
    for (RecordingReporter::Call& call : recorder.Take()) taken.push_back(std::move(call));
  }
  // Joined before the assertions, because a failed one returns early and destroying a joinable
  // thread ends the program.
  worker.join();
  ASSERT_EQ(taken.size(), static_cast<size_t>(kCalls));
  // Number i at place i shows that no call was lost, doubled or reordered between rounds.
  for (int i = 0; i < kCalls; ++i) ASSERT_EQ(taken[static_cast<size_t>(i)].number, i);
}

}  // namespace
}  // namespace nza
