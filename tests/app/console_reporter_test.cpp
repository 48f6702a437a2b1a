// The front end's reporter prints the drivers' calls with the program's own
// texts: progress and names on standard output, everything else on standard
// error as it was handed over.
#include <functional>
#include <gtest/gtest.h>

#include "app/console_reporter.h"

namespace nza::app {
namespace {

// Each row is one call on the reporter, checked against the whole text of both streams, so output
// sent to the wrong stream fails as surely as a wrong text.
TEST(ConsoleReporter, PrintsEachCallWithItsText) {
  // The damage rows hold this note by reference, so it must outlive the table. Its file name and
  // reason appear in neither expected text: only the line passed with it is printed.
  DamageNote note = BlockDamage(0, 1, 26, "a check");
  note.file = "a.txt";
  struct Case {
    const char* what;
    std::function<void(Reporter&)> call;
    std::string out;
    std::string err;
  };
  // The message with "100%" followed by a line break would come out garbled if the text were used
  // as a printf format.
  const std::vector<Case> cases = {
      {"progress", [](Reporter& r) { r.Progress("dir/a.txt", 7); }, "\rCompressing ... dir/a.txt  -  7%", ""},
      {"progress 99", [](Reporter& r) { r.Progress("a.txt", 99); }, "\rCompressing ... a.txt  -  99%", ""},
      {"a file stored", [](Reporter& r) { r.FileStored("a.txt"); }, "\rCompressing ... a.txt  - 100%", ""},
      {"the end of the progress lines", [](Reporter& r) { r.ProgressEnd(); }, "\n", ""},
      {"a name that needs escapes", [](Reporter& r) { r.Extracted("out/a\tb"); }, "out/a\\tb\n", ""},
      {"a progress name that needs escapes", [](Reporter& r) { r.FileStored("a\nb"); },
       "\rCompressing ... a\\nb  - 100%", ""},
      {"a refused run", [](Reporter& r) { r.UnknownRunType(7); }, "Bad data type:7\n", ""},
      {"a message", [](Reporter& r) { r.Message("\nError: x 100%\n"); }, "", "\nError: x 100%\n"},
      {"a warning", [](Reporter& r) { r.Warning("Warning: w\n"); }, "", "Warning: w\n"},
      {"damage", [&](Reporter& r) { r.Damage(note, "Error: block 1 of 1 is damaged\n"); }, "",
       "Error: block 1 of 1 is damaged\n"},
      {"damage that no line names", [&](Reporter& r) { r.Damage(note, ""); }, "", ""},
  };
  for (const Case& c : cases) {
    ConsoleReporter console;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.call(console);
    // Reading a capture also ends it, and gtest allows one per stream at a time, so both are read
    // before the next row starts.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.what;
  }
}

}  // namespace
}  // namespace nza::app
