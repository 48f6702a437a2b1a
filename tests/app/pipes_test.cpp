// Pipes from the command line: c -si stores standard input, x -so writes the
// selected files to standard output, "-" reads an archive from standard
// input (a pipe or a redirected file), and the messages for "-" where it
// cannot stand and for option bytes that cannot be printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/app/run_binary.h"
#include "tests/support/mixed_data.h"
#include "tests/support/sample_data.h"

namespace nza::test {
namespace {

#ifndef _WIN32

// Runs shell text in dir with standard output and error captured; NZA in
// the text is the binary.
RunResult RunShell(const std::string& dir, const std::string& text) {
  const std::string outFile = dir + ".stdout";
  const std::string errFile = dir + ".stderr";
  std::string line = text;
  for (size_t at; (at = line.find("NZA")) != std::string::npos;) line.replace(at, 3, ShellQuote(NZA_BINARY));
  const std::string cmd = "cd " + ShellQuote(dir) + " && ( " + line + " ) >" + ShellQuote(outFile) + " 2>" +
                          ShellQuote(errFile);
  const int raw = std::system(("/bin/sh -c " + ShellQuote(cmd)).c_str());
  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFileText(outFile);
  r.err = ReadFileText(errFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return r;
}

// The elapsed time is the only part of two runs' output that may differ.
std::string WithoutTimes(const std::string& text) {
  return std::regex_replace(text, std::regex("Time: [0-9.]+s"), "Time: #s");
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Mixed data (text, code, tables, noise) of about n bytes.
Bytes Mixed(size_t n, uint32_t seed) {
  Bytes b = GeneratedEnglish(n / 3, seed);
  const Bytes code = GeneratedMachineCode(n / 3, seed + 1);
  const Bytes packed = GeneratedCompressed(n / 3, seed + 2);
  b.insert(b.end(), code.begin(), code.end());
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

TEST(Pipes, StandardInputStoredAsAFileOfItsNameAndBackThroughStandardOutput) {
  for (const char* level : {"-m1", "-m2"}) {
    TempDir tmp;
    const std::string dirPath = tmp.path().string();
    const Bytes data = Mixed(900000, 7);
    WriteFileBytes(dirPath + "/input", data);
    // The same bytes as a file named dump.sql: the plain archives must be
    // equal (with file information, mode and time are the run's).
    WriteFileBytes(dirPath + "/dump.sql", data);
    WriteFileText(dirPath + "/notes.txt", "a small file beside it\n");
    ASSERT_EQ(RunNza(dirPath, {"c", "-i0", level, "file.nza", "dump.sql", "notes.txt"}).status, 0);
    RunResult r = RunShell(dirPath, std::string("NZA c -i0 ") + level + " -sidump.sql pipe.nza notes.txt < input");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Compressed 2 files"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dirPath + "/pipe.nza"), ReadFileBytes(dirPath + "/file.nza")) << level;

    // Through a pipe and back; standard output holds the file's bytes alone.
    r = RunShell(dirPath, "cat input | NZA c -si s.nza >/dev/null && NZA x -so s.nza stdin");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == Text(data)) << "sizes " << r.out.size() << " " << data.size();
    EXPECT_NE(r.err.find(" NZA 3.2 Beta 2"), std::string::npos);
    EXPECT_NE(r.err.find("Extracted 1 file(s)"), std::string::npos);
    // No temporary file is left beside the archive.
    r = RunShell(dirPath, "ls -a | grep -c spool || true");
    EXPECT_EQ(r.out, "0\n");
  }
}

TEST(Pipes, StandardInputWithFileInformationIsARegularFileOfMode0644) {
  TempDir tmp;
    const std::string dirPath = tmp.path().string();
  RunResult r = RunShell(dirPath, "printf 'piped bytes' | NZA c -i -sifrom.pipe a.nza >/dev/null && NZA l -v a.nza");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("-rw-r--r-- .* 11 .*from\\.pipe"))) << r.out;
  // Appended to an existing archive, with -t as well.
  r = RunShell(dirPath, "printf 'more' | NZA a -t2 -si a.nza >/dev/null && NZA x -so a.nza '*'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "piped bytesmore");
}

TEST(Pipes, StandardOutputCarriesExactlyTheSelectedFilesInArchiveOrder) {
  TempDir tmp;
    const std::string dirPath = tmp.path().string();
  const Bytes a = GeneratedEnglish(300000, 1), b = GeneratedCSource(200000, 2), c = GeneratedMachineCode(250000, 3);
  WriteFileBytes(dirPath + "/a.txt", a);
  WriteFileBytes(dirPath + "/b.c", b);
  WriteFileBytes(dirPath + "/c.exe", c);
  WriteFileText(dirPath + "/empty.txt", "");
  ASSERT_EQ(RunNza(dirPath, {"c", "one.nza", "a.txt", "b.c", "empty.txt"}).status, 0);
  ASSERT_EQ(RunNza(dirPath, {"a", "one.nza", "c.exe"}).status, 0);  // a second block
  // Archive order: b.c, a.txt, empty.txt, then the second block's c.exe.
  RunResult r = RunShell(dirPath, "NZA x -so one.nza '*'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == Text(b) + Text(a) + Text(c));
  EXPECT_NE(r.err.find("b.c\na.txt\nempty.txt\nc.exe\n"), std::string::npos) << r.err;
  // Nothing was created on disk, and an output directory is not one.
  r = RunShell(dirPath, "NZA x -so one.nza '*.exe' a.txt /out");
  ASSERT_EQ(r.status, 3) << r.err;  // the pattern /out matches nothing
  EXPECT_TRUE(r.out == Text(a) + Text(c));
  EXPECT_EQ(RunShell(dirPath, "ls").out, "a.txt\nb.c\nc.exe\nempty.txt\none.nza\n");
}

TEST(Pipes, ArchiveFromStandardInputReadsAsTheFile) {
  TempDir tmp;
    const std::string dirPath = tmp.path().string();
  WriteFileBytes(dirPath + "/x.txt", GeneratedEnglish(400000, 4));
  WriteFileBytes(dirPath + "/y.bin", GeneratedCompressed(300000, 5));
  WriteFileBytes(dirPath + "/z.c", GeneratedCSource(100000, 6));
  ASSERT_EQ(RunNza(dirPath, {"c", "a.nza", "x.txt"}).status, 0);
  ASSERT_EQ(RunNza(dirPath, {"a", "-i", "a.nza", "y.bin", "z.c"}).status, 0);
  const struct {
    const char* file;
    const char* pipe;
  } cases[] = {
      {"NZA t a.nza '*'", "cat a.nza | NZA t - '*'"},
      {"NZA t -t4 a.nza '*.c'", "NZA t -t4 - '*.c' < a.nza"},
      {"NZA l a.nza", "cat a.nza | NZA l -"},
      {"NZA l -v a.nza", "cat a.nza | NZA l -v - '*'"},
      {"NZA l a.nza 'z*'", "NZA l - 'z*' < a.nza"},
      {"NZA x -so a.nza z.c x.txt", "cat a.nza | NZA x -so - z.c x.txt"},
  };
  for (const auto& c : cases) {
    const RunResult f = RunShell(dirPath, c.file);
    const RunResult p = RunShell(dirPath, c.pipe);
    EXPECT_EQ(p.status, f.status) << c.pipe;
    EXPECT_TRUE(WithoutTimes(p.out) == WithoutTimes(f.out)) << c.pipe << "\n" << p.out << "\n---\n" << f.out;
    std::string fileErr = f.err, pipeErr = p.err;
    // -t with "-" says that one thread reads.
    const std::string note = "Note: one thread reads an archive from standard input in one pass (-t is not used)\n";
    if (pipeErr.find(note) != std::string::npos) pipeErr.erase(pipeErr.find(note), note.size());
    EXPECT_EQ(WithoutTimes(pipeErr), WithoutTimes(fileErr)) << c.pipe;
  }
  // Extracting from a pipe writes the files; only the second block is decoded.
  const Bytes zc = ReadFileBytes(dirPath + "/z.c");
  std::remove((dirPath + "/z.c").c_str());
  const RunResult r = RunShell(dirPath, "cat a.nza | NZA x - z.c");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFileBytes(dirPath + "/z.c"), zc);
}

TEST(Pipes, DamageThroughAPipeFailsAsFromTheFile) {
  TempDir tmp;
    const std::string dirPath = tmp.path().string();
  WriteFileBytes(dirPath + "/t.txt", GeneratedEnglish(500000, 8));
  WriteFileBytes(dirPath + "/u.txt", GeneratedEnglish(200000, 9));
  ASSERT_EQ(RunNza(dirPath, {"c", "a.nza", "t.txt"}).status, 0);
  ASSERT_EQ(RunNza(dirPath, {"a", "-i", "a.nza", "u.txt"}).status, 0);
  Bytes whole = ReadFileBytes(dirPath + "/a.nza");
  Bytes flipped = whole;
  for (size_t i = 0; i < 64; ++i) flipped[2000 + i] ^= 0x5A;  // inside the first block's data
  Bytes late = whole;
  late[late.size() - 3000] ^= 0x01;  // inside the -i block: its CRC check fails
  WriteFileBytes(dirPath + "/flipped.nza", flipped);
  WriteFileBytes(dirPath + "/late.nza", late);
  WriteFileBytes(dirPath + "/cut.nza", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
  WriteFileBytes(dirPath + "/header.nza", Bytes(whole.begin(), whole.begin() + 40));
  for (const char* name : {"flipped.nza", "late.nza", "cut.nza", "header.nza"}) {
    for (const char* command : {"t", "l", "x -so"}) {
      const std::string tail = std::string(command) == "l" ? "" : " '*'";
      const RunResult f = RunShell(dirPath, std::string("NZA ") + command + " " + name + tail);
      const RunResult p = RunShell(dirPath, std::string("cat ") + name + " | NZA " + command + " -" + tail);
      // Listing reads the entries alone: damage in the data does not show.
      if (std::string(command) != "l") {
        EXPECT_NE(f.status, 0) << command << " " << name;
      }
      EXPECT_EQ(p.status, f.status) << command << " " << name;
      EXPECT_TRUE(WithoutTimes(p.out) == WithoutTimes(f.out)) << command << " " << name;
      EXPECT_EQ(WithoutTimes(p.err), WithoutTimes(f.err)) << command << " " << name;
    }
  }
  // -so stops at the damage: what came before it is whole, nothing after.
  const RunResult r = RunShell(dirPath, "NZA x -so late.nza '*'");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Error"), std::string::npos) << r.err;
}

TEST(Pipes, DashWhereNoStreamCanBeAndUnprintableOptionsSayWhatToUse) {
  TempDir tmp;
    const std::string dirPath = tmp.path().string();
  WriteFileText(dirPath + "/f", "x");
  const struct {
    std::string line;
    const char* hint;
  } cases[] = {
      {"NZA c - f", "cannot be written to a pipe"},
      {"NZA a - f", "cannot be written to a pipe"},
      {"NZA c a.nza f -", "use -si"},
      {"NZA c -$(printf '\\342\\200\\223')m1 a.nza f", "byte 0xe2 after '-'"},
      {"NZA x -$(printf '\\001') a.nza", "byte 0x01 after '-'"},
      {"NZA l -si a.nza", "-si stores standard input with c or a"},
      {"NZA c -so a.nza f", "-so writes extracted files to standard output with x"},
      {"NZA t -sx a.nza", "Unknown flag: 's'"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunShell(dirPath, c.line + " </dev/null");
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_NE((r.out + r.err).find(c.hint), std::string::npos) << c.line << "\n" << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find('\0'), std::string::npos) << c.line;
  }
  EXPECT_FALSE(std::filesystem::exists(dirPath + "/a.nza"));
  // A file that is really named "-" is still stored under that name.
  WriteFileText(dirPath + "/-", "dash");
  const RunResult r = RunShell(dirPath, "NZA c a.nza - </dev/null >/dev/null && NZA x -so a.nza -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "dash");
}

#endif  // _WIN32

TEST(PipeOptions, SiAndSoAndTheDashArchiveAreParsed) {
  const struct {
    std::vector<const char*> argv;
    app::ParseOutcome outcome;
    bool fromStdin, toStdout;
    const char* name;
    const char* archive;
  } cases[] = {
      {{"nza32", "c", "-si", "a.nza"}, app::ParseOutcome::Run, true, false, "stdin", "a.nza"},
      {{"nza32", "a", "-sidb/dump.sql", "a.nza"}, app::ParseOutcome::Run, true, false, "db/dump.sql", "a.nza"},
      {{"nza32", "x", "-so", "a.nza", "*"}, app::ParseOutcome::Run, false, true, "", "a.nza"},
      {{"nza32", "x", "-so", "-", "*"}, app::ParseOutcome::Run, false, true, "", "-"},
      {{"nza32", "l", "-", "-v"}, app::ParseOutcome::Run, false, false, "", "-"},
      {{"nza32", "c", "-", "f"}, app::ParseOutcome::ArchiveToPipe, false, false, "", ""},
      {{"nza32", "t", "-si", "a.nza"}, app::ParseOutcome::StdinNotHere, false, false, "", ""},
      {{"nza32", "t", "-so", "a.nza"}, app::ParseOutcome::StdoutNotHere, false, false, "", ""},
      {{"nza32", "x", "-sox", "a.nza"}, app::ParseOutcome::UnknownFlag, false, false, "", ""},
  };
  for (const auto& c : cases) {
    app::RunOptions options;
    const app::ParseResult r = app::ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data(), &options);
    EXPECT_EQ(r.outcome, c.outcome) << c.argv[2];
    EXPECT_EQ(options.fromStandardInput, c.fromStdin) << c.argv[2];
    EXPECT_EQ(options.toStandardOutput, c.toStdout) << c.argv[2];
    EXPECT_EQ(options.standardInputName, c.name) << c.argv[2];
    EXPECT_EQ(options.archive, c.archive) << c.argv[2];
  }
}

}  // namespace
}  // namespace nza::test
