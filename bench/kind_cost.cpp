// Measures how long compression takes per byte for each kind of data: the
// named files and directories (recursively) are compressed as one block in
// their archive order, on this thread, and the time of each file's Compress
// calls is put on the kind that most of its 8 KB pieces have. Prints, per
// kind, the files, megabytes, seconds and nanoseconds per byte, which is
// what the estimate of archive/write/input_survey.cpp is built from.
//
//   kind_cost [-m<level 1,2,3,h or x>] [-d<dictionary MB>] [-v] name...
//
// -v splits each kind's row by the first directory of the paths; -l prints
// one line per file instead (kind, bytes, seconds, order-0 entropy in bits
// per byte, path); -c prints one line per file for fitting the table below:
// the seconds of its Compress calls (1 MB each, as the driver makes them) and
// its bytes in each of the table's 48 cells, row by row, then the survey's
// estimate of the file (nanoseconds), its bytes that repeat earlier data, and
// its path; -p hands the engine one 8 KB piece per call and prints,
// per kind and order-0 entropy of the piece (whole bits per byte), the
// nanoseconds per byte, as the table of archive/write/input_survey.cpp reads.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/drivers.h"
#include "archive/write/input_survey.h"
#include "common/data_kind.h"
#include "engine/analysis.h"
#include "engine/codec_engine.h"
#include "platform/platform.h"

namespace {

struct Row {
  unsigned files = 0;
  double bytes = 0;
  double seconds = 0;
};

class NullIO final : public nza::IOCallBack {
 public:
  int ReadRC(uint8_t*, uint32_t, uint32_t* length) override { return *length = 0; }
  int ReadBC(uint8_t*, uint32_t, uint32_t* length) override { return *length = 0; }
  int WriteRC(const uint8_t*, uint32_t) override { return 0; }
  int WriteBC(const uint8_t*, uint32_t) override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  unsigned level = 2, dictMb = 32;
  bool byDirectory = false, perFile = false, perPiece = false, cells = false;
  double pieceNanos[6][8] = {}, pieceBytes[6][8] = {};
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const char* v = argv[i] + 2;
    if (argv[i][1] == 'm') level = v[0] == 'h' ? 4 : v[0] == 'x' ? 5 : static_cast<unsigned>(std::atoi(v));
    if (argv[i][1] == 'v') byDirectory = true;
    if (argv[i][1] == 'l') perFile = true;
    if (argv[i][1] == 'p') perPiece = true;
    if (argv[i][1] == 'c') cells = true;
    if (argv[i][1] == 'd') dictMb = static_cast<unsigned>(std::atoi(v));
  }
  const std::vector<std::string> names(argv + i, argv + argc);
  const std::vector<nza::FileRecord> files = nza::CollectInputs(names, true, nullptr, nullptr);
  uint64_t total = 0;
  for (const nza::FileRecord& f : files) total += f.size;
  nza::EngineSettings settings;
  settings.SetLevel(static_cast<uint8_t>(level));
  settings.dictSize = nza::FitDictionary(dictMb << 20, total);
  settings.ComputeHashBits();
  settings.ioBufferSize = 0x40000;
  NullIO io;
  settings.io = &io;
  static nza::CodecEngine engine;
  if (engine.Init(nza::CodecMode::Compress, settings) < 0) return 1;
  int32_t costs[nza::kCostTableSize];
  nza::BuildCostTable(costs);
  nza::InputSurvey survey;
  if (cells) survey = nza::SurveyInputs(files, settings, settings.dictSize, 4);
  size_t index = 0;
  std::map<std::pair<int, std::string>, Row> rows;
  std::vector<uint8_t> data;
  for (const nza::FileRecord& f : files) {
    const size_t fileIndex = index++;
    data.assign(f.size, 0);
    const nza::platform::FileHandle h = nza::platform::OpenRead(f.path);
    if (h == nza::platform::kNoFile) continue;
    uint64_t got = 0;
    while (got < f.size) {
      const int64_t n = nza::platform::ReadBytes(h, data.data() + got, static_cast<uint32_t>(std::min<uint64_t>(f.size - got, 1 << 20)));
      if (n <= 0) break;
      got += static_cast<uint64_t>(n);
    }
    nza::platform::CloseFile(h);
    std::map<int, uint64_t> pieces;
    for (uint64_t p = 0; p < got; p += nza::kPieceSize) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(nza::kPieceSize, got - p));
      pieces[n < nza::kShortPiece ? nza::kShort : nza::Analyse(n, costs, data.data() + p)] += n;
    }
    int kind = 0;
    uint64_t most = 0;
    for (const auto& [k, b] : pieces) {
      if (b > most) most = b, kind = k;
    }
    if (kind >= nza::kChannelsFirst) kind = nza::kChannelsFirst;
    if (perPiece) {
      for (uint64_t p = 0; p < got; p += nza::kPieceSize) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(nza::kPieceSize, got - p));
        const int k = n < nza::kShortPiece ? nza::kPlain : nza::Analyse(n, costs, data.data() + p);
        const int row = k == nza::kRandom ? 1 : k == nza::kExecutable ? 2 : k == nza::kDense ? 3 : k == nza::kText ? 4
                        : k >= nza::kChannelsFirst ? 5 : 0;
        const int bucket = static_cast<int>(nza::PieceEntropy(data.data() + p, n));
        const auto from = std::chrono::steady_clock::now();
        engine.Compress(data.data() + p, n);
        pieceNanos[row][bucket] += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - from).count();
        pieceBytes[row][bucket] += n;
      }
      engine.WriteFileEnd();
      engine.WriteFileMark();
      continue;
    }
    double cellBytes[6][8] = {};
    for (uint64_t p = 0; cells && p < got; p += nza::kPieceSize) {  // before Compress filters the bytes
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(nza::kPieceSize, got - p));
      const int k = n < nza::kShortPiece ? nza::kPlain : nza::Analyse(n, costs, data.data() + p);
      const int row = k == nza::kRandom ? 1 : k == nza::kExecutable ? 2 : k == nza::kDense ? 3 : k == nza::kText ? 4
                      : k >= nza::kChannelsFirst ? 5 : 0;
      cellBytes[row][nza::PieceEntropy(data.data() + p, n)] += n;
    }
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t p = 0; p < got; p += 1 << 20) {
      engine.Compress(data.data() + p, static_cast<uint32_t>(std::min<uint64_t>(1 << 20, got - p)));
    }
    engine.WriteFileEnd();
    engine.WriteFileMark();
    std::string top;
    if (byDirectory) {
      const size_t from = f.path.rfind("./", 0) == 0 ? 2 : 0;
      top = f.path.substr(from, f.path.find('/', from) - from);
    }
    if (cells) {
      std::printf("%.6f", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      for (auto& row : cellBytes) {
        for (double b : row) std::printf(" %.0f", b);
      }
      std::printf(" %llu %llu %s\n", static_cast<unsigned long long>(survey.work[fileIndex]),
                  static_cast<unsigned long long>(survey.repeated[fileIndex]), f.path.c_str());
      continue;
    }
    if (perFile) {
      double counts[256] = {};
      for (uint64_t p = 0; p < got; ++p) counts[data[p]] += 1;
      double bits = 0;
      for (double c : counts) {
        if (c > 0) bits -= c * std::log2(c / static_cast<double>(got));
      }
      std::printf("%d\t%llu\t%.6f\t%.3f\t%s\n", kind, static_cast<unsigned long long>(got),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  got > 0 ? bits / static_cast<double>(got) : 0.0, f.path.c_str());
    }
    Row& r = rows[{kind, top}];
    ++r.files;
    r.bytes += static_cast<double>(got);
    r.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  engine.Flush();
  engine.Release();
  if (perPiece) {
    static const char* rowNames[6] = {"plain", "random", "executable", "dense", "text", "channels"};
    for (int r = 0; r < 6; ++r) {
      std::printf("{");
      for (int b = 0; b < 8; ++b) {
        std::printf("%s%4.0f", b ? ", " : "", pieceBytes[r][b] > 65536 ? pieceNanos[r][b] / pieceBytes[r][b] : 0.0);
      }
      std::printf("},  // %s (MB:", rowNames[r]);
      for (int b = 0; b < 8; ++b) std::printf(" %.1f", pieceBytes[r][b] / 1048576.0);
      std::printf(")\n");
    }
    return 0;
  }
  static const std::map<int, const char*> kindNames = {{nza::kShort, "short"},   {nza::kPlain, "plain"},
                                                       {nza::kRandom, "random"}, {nza::kExecutable, "executable"},
                                                       {nza::kDense, "dense"},   {nza::kText, "text"},
                                                       {nza::kChannelsFirst, "channels"}, {0, "empty"}};
  std::printf("%-11s %-12s %6s %9s %8s %7s\n", "kind", "directory", "files", "MB", "seconds", "ns/B");
  for (const auto& [key, r] : rows) {
    const int k = key.first;
    std::printf("%-11s %-12s %6u %9.2f %8.3f %7.1f\n", kindNames.count(k) ? kindNames.at(k) : "?", key.second.c_str(),
                r.files, r.bytes / 1048576.0,
                r.seconds, r.bytes > 0 ? r.seconds * 1e9 / r.bytes : 0.0);
  }
  return 0;
}
