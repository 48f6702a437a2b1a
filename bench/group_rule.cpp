// Tries ways of cutting a multi-threaded create into groups: compresses the
// named files and directories (recursively) as `nza32 c -t` would, with the
// grouping given on the command line, and prints one line with the wall
// time, the archive size, the blocks and the threads used.
//
//   group_rule [-m<level 1,2,3,h or x>] [-d<dictionary MB>] [-t<threads>] [-g<groups per thread>]
//              [-n<minimum group MB>] [-w<per-file weight bytes>]
//              [-k<percent of work a group may exceed the least to cut where less is shared>]
//              [-r<0: no ring of groups>] [-p] [-o] archive name...
//
// -p prints the groups (first and last file, files, bytes) instead of
// compressing; -f prints every file (group, size, path); -s compresses each
// group alone on this thread (into the archive, one block after the other)
// and prints its estimated and measured time and its block's size; -o cuts
// by the estimated compression time alone, leaving out the extraction time
// (the printing options only).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/write/input_survey.h"
#include "archive/write/parallel_add.h"

int main(int argc, char** argv) {
  unsigned level = 2, dictMb = 32, threads = 4;
  nza::GroupingRule rule;
  bool printOnly = false, printFiles = false, solo = false, workOnly = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* v = argv[i] + 2;
    switch (argv[i][1]) {
      case 'm': level = v[0] == 'h' ? 4 : v[0] == 'x' ? 5 : static_cast<unsigned>(std::atoi(v)); break;
      case 'd': dictMb = static_cast<unsigned>(std::atoi(v)); break;
      case 't': threads = static_cast<unsigned>(std::atoi(v)); break;
      case 'g': rule.groupsPerThread = static_cast<uint32_t>(std::atoi(v)); break;
      case 'n': rule.minGroupBytes = static_cast<uint64_t>(std::atof(v) * 1048576.0); break;
      case 'k': rule.tolerance = static_cast<uint32_t>(std::atoi(v)); break;
      case 'p': printOnly = true; break;
      case 'o': workOnly = true; break;
      case 's': printOnly = solo = true; break;
      case 'f': printOnly = printFiles = true; break;
      case 'r': rule.ring = std::atoi(v) != 0; break;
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
  if (printOnly) {
    const std::vector<nza::FileRecord> files = nza::CollectInputs(names, true, nullptr, nullptr);
    std::vector<uint64_t> sizes;
    for (const nza::FileRecord& f : files) sizes.push_back(f.size);
    nza::EngineSettings settings;
    settings.SetLevel(static_cast<uint8_t>(level));
    const nza::InputSurvey survey = nza::SurveyInputs(files, settings, dictMb << 20, threads);
    const std::vector<nza::FileGroup> groups = nza::CutGroups(sizes, threads, rule, survey.work, survey.shared,
                                                               workOnly ? std::vector<uint64_t>() : survey.decode);
    for (size_t g = 0; printFiles && g < groups.size(); ++g) {
      for (size_t f = groups[g].first; f < groups[g].end; ++f) {
        std::printf("%zu\t%llu\t%s\n", g, static_cast<unsigned long long>(files[f].size), files[f].path.c_str());
      }
    }
    nza::ArchiveSession session;
    session.Configure(dictMb << 20, static_cast<uint8_t>(level), true);
    if (solo && session.Create(archive) < 0) return 1;
    for (const nza::FileGroup& g : printFiles ? std::vector<nza::FileGroup>() : groups) {
      double seconds = 0;
      int64_t blockBytes = 0;
      if (solo) {
        const int64_t before = session.io.Seek(0, nza::platform::SeekFrom::End);
        const auto from = std::chrono::steady_clock::now();
        nza::AddCollected(session, std::vector<nza::FileRecord>(files.begin() + static_cast<ptrdiff_t>(g.first),
                                                                files.begin() + static_cast<ptrdiff_t>(g.end)),
                          nullptr, false);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        blockBytes = session.io.Seek(0, nza::platform::SeekFrom::End) - before;
      }
      uint64_t work = 0, decode = 0;
      for (size_t f = g.first; f < g.end; ++f) work += survey.work[f], decode += survey.decode[f];
      std::printf("%6zu files %11llu bytes %7.3f s, extraction %6.3f s (alone %6.3f s, %9lld B)  shared at its start %8llu  %s .. %s\n",
                  g.end - g.first, static_cast<unsigned long long>(g.bytes), static_cast<double>(work) * 1e-9,
                  static_cast<double>(decode) * 1e-9, seconds,
                  static_cast<long long>(blockBytes),
                  static_cast<unsigned long long>(survey.shared[g.first]), files[g.first].path.c_str(),
                  files[g.end - 1].path.c_str());
    }
    return 0;
  }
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
  std::fprintf(stderr, "files %d  wall %.2fs  size %ld  blocks %u  threads %u  (g %u, min %.1f MB, w %llu, tolerance %u%%)\n", n,
               seconds, size, report.blocks, report.threads, rule.groupsPerThread,
               static_cast<double>(rule.minGroupBytes) / 1048576.0, static_cast<unsigned long long>(rule.perFileWeight), rule.tolerance);
  return n < 0 ? 1 : 0;
}
