// Tries ways of cutting a multi-threaded create into groups: compresses the
// named files and directories (recursively) as `nza32 c -t` would, with the
// grouping given on the command line, and prints one line with the wall
// time, the archive size, the blocks and the threads used.
//
//   group_rule [-m<level 1,2,3 or h>] [-d<dictionary MB>] [-t<threads>] [-g<groups per thread>]
//              [-n<minimum group MB>] [-w<per-file weight bytes>]
//              [-k<percent a cut may move to a new kind of file>] archive name...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/parallel_drivers.h"

int main(int argc, char** argv) {
  unsigned level = 2, dictMb = 32, threads = 4;
  nza::GroupingRule rule;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* v = argv[i] + 2;
    switch (argv[i][1]) {
      case 'm': level = v[0] == 'h' ? 4 : static_cast<unsigned>(std::atoi(v)); break;
      case 'd': dictMb = static_cast<unsigned>(std::atoi(v)); break;
      case 't': threads = static_cast<unsigned>(std::atoi(v)); break;
      case 'g': rule.groupsPerThread = static_cast<uint32_t>(std::atoi(v)); break;
      case 'n': rule.minGroupBytes = static_cast<uint64_t>(std::atof(v) * 1048576.0); break;
      case 'k': rule.kindReach = static_cast<uint32_t>(std::atoi(v)); break;
      case 'w': rule.perFileWeight = static_cast<uint64_t>(std::atoll(v)); break;
      default: std::fprintf(stderr, "unknown option %s\n", argv[i]); return 2;
    }
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: group_rule [options] archive name...\n");
    return 2;
  }
  const std::string archive = argv[i++];
  const std::vector<std::string> names(argv + i, argv + argc);
  const auto start = std::chrono::steady_clock::now();
  nza::ArchiveSession session;
  session.Configure(dictMb << 20, static_cast<uint8_t>(level), true);
  if (session.Create(archive) < 0) return 1;
  nza::ParallelReport report;
  // Without a reporter the drivers tell no one; the result line goes to
  // standard error.
  const int n = nza::AddFilesParallel(session, names, true, nullptr, true, threads, &report, rule);
  session.Close();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FILE* f = std::fopen(archive.c_str(), "rb");
  long size = 0;
  if (f) {
    std::fseek(f, 0, SEEK_END);
    size = std::ftell(f);
    std::fclose(f);
  }
  std::fprintf(stderr, "files %d  wall %.2fs  size %ld  blocks %u  threads %u  (g %u, min %.1f MB, w %llu, k %u)\n", n,
               seconds, size, report.blocks, report.threads, rule.groupsPerThread,
               static_cast<double>(rule.minGroupBytes) / 1048576.0, static_cast<unsigned long long>(rule.perFileWeight), rule.kindReach);
  return n < 0 ? 1 : 0;
}
