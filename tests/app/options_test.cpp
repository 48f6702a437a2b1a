/*
 * Checks the command line parser in-process, without running the program or touching an archive.
 * Whole argument lists go through the Parse helper, which starts each call from default options
 * and hands back outcome and options together, so no state passes from one case to the next. The
 * helpers that work on one piece of text, for dictionary sizes and output directories, are called
 * directly with tables of edge cases.
 */
#include <gtest/gtest.h>

#include "app/options.h"

namespace nza::app {
namespace {

TEST(DictionaryOption, ClampsAndSaturates) {
  struct Case {
    const char* text;
    int shift;
    uint32_t bytes;
  };
  // The number is shifted left by 10 or 20 and held between 32768 and 536870912. So 33 with shift
  // 10 gives 33792, 1 gives 1024 and is raised to 32768, and 524289 lands just over the top and is
  // cut. Reading skips leading blanks and a plus sign and stops at the first other character: "
  // +7x9" is 7, while "- 5" has no digits after its sign and gives the minimum.
  const std::vector<Case> cases = {
      {"0", 20, 32768},
      {"1", 10, 32768},
      {"-3", 20, 32768},
      {"", 20, 32768},
      {"abc", 20, 32768},
      {"512", 20, 536870912},
      {"600", 20, 536870912},
      {"5000", 20, 536870912},
      {"99999999999999999999999999999", 20, 536870912},
      {"4294967296", 10, 536870912},  // wraps to 0 in 32 bits: must not
      {"4096", 20, 536870912},        // 2^32 bytes
      {"64", 10, 65536},
      {"32", 10, 32768},
      {"33", 10, 33792},
      {"524288", 10, 536870912},
      {"524289", 10, 536870912},
      {"32", 20, 0x2000000},
      {"  +7x9", 20, 7u << 20},
      {"\t12", 20, 12u << 20},
      {"-0", 20, 32768},
      {"- 5", 20, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDictionarySize(c.text, c.shift), c.bytes) << c.text;
}

struct Parsed {
  ParseResult result;
  RunOptions options;
};

Parsed Parse(std::vector<const char*> args) {
  // The parser expects the program name in front, so an empty list still arrives as one argument.
  args.insert(args.begin(), "nza32");
  Parsed p;
  p.result = ParseCommandLine(static_cast<int>(args.size()), args.data(), &p.options);
  return p;
}

TEST(CommandLine, CommandsAndOptions) {
  Parsed p = Parse({"create", "x.nza", "f"});
  EXPECT_EQ(p.result.outcome, ParseOutcome::Run);
  EXPECT_EQ(p.options.command, 'c');
  EXPECT_EQ(p.options.archive, "x.nza");
  EXPECT_EQ(p.options.names, (std::vector<std::string>{"f"}));
  EXPECT_EQ(p.options.dictSize, 0x2000000u);
  EXPECT_EQ(p.options.level, 2);
  EXPECT_TRUE(p.options.filters);

  // The command is taken in either case, and "List" shows that a longer word works too.
  for (auto [arg, cmd] : std::vector<std::pair<const char*, char>>{
           {"a", 'a'}, {"A", 'a'}, {"C", 'c'}, {"l", 'l'}, {"List", 'l'}, {"x", 'x'}, {"X", 'x'}, {"t", 't'}, {"T", 't'}}) {
    EXPECT_EQ(Parse({arg, "a.nza"}).options.command, cmd) << arg;
  }

  // Flags end at the first argument without a dash, which is the archive. After it even
  // "-notAnOption" is a name.
  p = Parse({"a", "-r", "-P", "-m3", "-dk64", "-fo", "out.nza", "-notAnOption", "b"});
  EXPECT_EQ(p.result.outcome, ParseOutcome::Run);
  EXPECT_TRUE(p.options.recursive);
  EXPECT_TRUE(p.options.pause);
  EXPECT_EQ(p.options.level, 3);
  EXPECT_EQ(p.options.dictSize, 65536u);
  EXPECT_FALSE(p.options.filters);
  EXPECT_EQ(p.options.archive, "out.nza");
  EXPECT_EQ(p.options.names, (std::vector<std::string>{"-notAnOption", "b"}));

  struct Level {
    const char* arg;
    int level;
  };
  // The letter m may be upper case, but the values h and x may not: -mH and -mX leave the default
  // 2.
  for (const Level& l : std::vector<Level>{{"-m1", 1}, {"-M1", 1}, {"-m2", 2}, {"-mh", 4}, {"-mH", 2}, {"-mx", 5}, {"-mX", 2}, {"-m5", 2}, {"-m", 2}}) {
    EXPECT_EQ(Parse({"c", l.arg, "a.nza"}).options.level, l.level) << l.arg;
  }
  // Starts from -mh because 4 is not the default; from level 2, ignoring -m5 and resetting the
  // level would look the same.
  EXPECT_EQ(Parse({"c", "-mh", "-m5", "a.nza"}).options.level, 4);  // -m5 leaves it unchanged
  EXPECT_TRUE(Parse({"c", "-fx", "a.nza"}).options.filters);
  EXPECT_FALSE(Parse({"c", "-FO", "a.nza"}).options.filters);
  EXPECT_EQ(Parse({"c", "-D5", "a.nza"}).options.dictSize, 5u << 20);
  EXPECT_EQ(Parse({"c", "-dK100", "a.nza"}).options.dictSize, 100u << 10);
  // A bare -d reads as zero and so gives the minimum, not the 32 MiB that applies when -d is
  // absent.
  EXPECT_EQ(Parse({"c", "-d", "a.nza"}).options.dictSize, 32768u);
  EXPECT_EQ(Parse({"c", "-d64", "-d1", "a.nza"}).options.dictSize, 1u << 20);  // the last one counts
}

TEST(CommandLine, Failures) {
  EXPECT_EQ(Parse({}).result.outcome, ParseOutcome::NoArguments);
  EXPECT_EQ(Parse({"-h"}).result.outcome, ParseOutcome::Usage);
  EXPECT_EQ(Parse({"-help", "whatever"}).result.outcome, ParseOutcome::Usage);
  // Help is asked for by a lower-case -h in the command's place. Here -H is read as a command, so
  // the reported character is the dash; after a command, -h is an unknown flag.
  Parsed p = Parse({"-H"});
  EXPECT_EQ(p.result.outcome, ParseOutcome::InvalidCommand);
  EXPECT_EQ(p.result.badChar, '-');
  p = Parse({"q", "a.nza"});
  EXPECT_EQ(p.result.outcome, ParseOutcome::InvalidCommand);
  EXPECT_EQ(p.result.badChar, 'q');
  p = Parse({"a", "-z", "x.nza", "f"});
  EXPECT_EQ(p.result.outcome, ParseOutcome::UnknownFlag);
  EXPECT_EQ(p.result.badChar, 'z');
  EXPECT_EQ(Parse({"c", "-r", "-h", "a.nza"}).result.badChar, 'h');
  EXPECT_EQ(Parse({"c"}).result.outcome, ParseOutcome::MissingArchive);
  EXPECT_EQ(Parse({"c", "-r"}).result.outcome, ParseOutcome::MissingArchive);
  EXPECT_EQ(Parse({"x", "-m1", "-d3"}).result.outcome, ParseOutcome::MissingArchive);
}

TEST(CommandLine, OutputDirectory) {
  struct Case {
    std::vector<std::string> names;
    std::string directory;
    std::vector<std::string> patterns;
  };
  // Only the last name can be the directory, and it is then removed from the list. A leading "/"
  // or a drive counts; "out/" and "\out" stay patterns. Backslashes become slashes in the result,
  // and a trailing one is kept.
  const std::vector<Case> cases = {
      {{"*", "r:\\out"}, "r:/out", {"*"}},
      {{"*", "out/"}, "", {"*", "out/"}},
      {{"*.bmp", "r:\\extracted\\"}, "r:/extracted/", {"*.bmp"}},
      {{"/tmp/x"}, "/tmp/x", {}},
      {{"/abs", "*"}, "", {"/abs", "*"}},
      {{}, "", {}},
      {{"\\out"}, "", {"\\out"}},
  };
  for (const Case& c : cases) {
    // Works on a copy, since the call edits the list in place.
    std::vector<std::string> names = c.names;
    EXPECT_EQ(TakeOutputDirectory(&names), c.directory);
    EXPECT_EQ(names, c.patterns);
  }
}

}  // namespace
}  // namespace nza::app

namespace nza::app {
namespace {

TEST(CommandLine, ExtensionOptions) {
  Parsed p = Parse({"x", "-q", "-orestored", "a.nza", "*", "-oNotAnOption"});
  EXPECT_EQ(p.result.outcome, ParseOutcome::Run);
  EXPECT_TRUE(p.options.quiet);
  EXPECT_TRUE(p.options.outputDirectoryGiven);
  EXPECT_EQ(p.options.outputDirectory, "restored");
  EXPECT_EQ(p.options.names, (std::vector<std::string>{"*", "-oNotAnOption"}));

  p = Parse({"x", "a.nza", "*"});
  EXPECT_FALSE(p.options.quiet);
  EXPECT_FALSE(p.options.outputDirectoryGiven);
  EXPECT_EQ(Parse({"c", "-qx", "a.nza"}).options.quiet, true);  // like -p, only the letter counts

  // The directory must be attached: a.nza is not taken as the value of -o.
  EXPECT_EQ(Parse({"x", "-o", "a.nza"}).result.outcome, ParseOutcome::EmptyOutputDirectory);
  for (const char* upper : {"-O", "-Oout", "-Q"}) {
    p = Parse({"x", upper, "a.nza"});
    EXPECT_EQ(p.result.outcome, ParseOutcome::UnknownFlag) << upper;
    // The character is reported in the case it was typed.
    EXPECT_EQ(p.result.badChar, upper[1]) << upper;
  }
}

TEST(CommandLine, OutputDirectoryOptionText) {
  struct Case {
    const char* text;
    const char* directory;
  };
  // Trailing slashes go because one is added when a name is joined on. Stripping "/" would leave
  // nothing, hence "/.". The leading pair in "//server/share/" has to survive.
  const std::vector<Case> cases = {
      {"out", "out"},
      {"out/", "out"},
      {"out//", "out"},
      {"a\\b\\", "a/b"},
      {"/tmp/x/", "/tmp/x"},
      {"/", "/."},     // joined: "/./name", never "//name"
      {"\\\\", "/."},
      {"C:\\out\\", "C:/out"},
      {"C:\\", "C:"},  // joined: "C:/name"
      {".", "."},
      {"//server/share/", "//server/share"},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputDirectoryOption(c.text), c.directory) << c.text;
}

}  // namespace
}  // namespace nza::app
