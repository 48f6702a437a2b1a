/*
 * Checks that an output catcher set on one thread receives what that thread prints, in order and
 * marked as normal or error output, until the thread clears it again.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace nza::platform {
namespace {

struct Catcher final : OutputCatcher {
  // Filled on the worker thread and read by the test only after the join, so it needs no lock.
  std::vector<std::pair<bool, std::string>> caught;
  void Caught(bool toError, const std::string& text) override { caught.emplace_back(toError, text); }
};

TEST(OutputCatch, CatchesOnlyTheThreadItIsSetFor) {
  Catcher catcher;
  const std::string longText(2000, 'y');  // past the formatter's first buffer
  std::thread worker([&] {
    CatchThreadOutput(&catcher);
    Print("\rCompressing ... %s  -  %d%%", "a.txt", 42);
    PrintError("Warning: %s\n", longText.c_str());
    FlushOutput();
    Print("%s", "");
    CatchThreadOutput(nullptr);
    EXPECT_EQ(ThreadOutputCatcher(), nullptr);
  });
  worker.join();
  EXPECT_EQ(ThreadOutputCatcher(), nullptr);  // never set on this thread
  // Four calls give three pieces: the flush adds none, while the empty print still counts as one.
  ASSERT_EQ(catcher.caught.size(), 3u);
  EXPECT_EQ(catcher.caught[0], std::make_pair(false, std::string("\rCompressing ... a.txt  -  42%")));
  EXPECT_EQ(catcher.caught[1], std::make_pair(true, "Warning: " + longText + "\n"));
  EXPECT_EQ(catcher.caught[2], std::make_pair(false, std::string()));
}

}  // namespace
}  // namespace nza::platform
