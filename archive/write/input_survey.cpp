#include "archive/write/input_survey.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <thread>

#include "common/assertions.h"
#include "common/data_kind.h"
#include "engine/analysis.h"
#include "platform/platform.h"

namespace nza {

namespace {

// Compression time by level (-m1, -m2, -m3, -mh, -mx): nanoseconds per
// byte on one core by kind of data (rows) and order-0 entropy of the piece
// in whole bits per byte (columns 0 to 7); what a file costs beside its
// bytes, by the row most of its bytes fall in; and what a byte costs that
// repeats earlier data within the window (long matches code fast whatever
// the data), with how many bytes each repeated byte the survey finds stands
// for, in hundredths (its sparse anchors see only part of the repeats).
// The first four levels were fitted to the benchmark corpus of 98 MB,
// compressed as one block with -d32 in 1 MB Compress calls, as the driver
// makes them (bench/kind_cost -c: each file's time, its bytes in each cell
// and its repeated bytes; bench/fit_kind_cost.py): a least-squares fit
// without negative values of
// each file's median time over several runs (-m2 and -mh: 9 runs alone and
// 24 runs four at a time beside each other; -m1 and -m3: 3 runs alone),
// each cell drawn towards the former table's value (scaled) with the
// weight of 1 MB of data, so that cells with few bytes keep sane values;
// the repeated bytes' share is the one of 1, 1.5, 2, 2.5 and 3 that fits
// the time of each directory of the corpus best. -mx keeps cells measured
// one 8 KB piece per call (bench/kind_cost -p), each row scaled to fit 1 MB
// calls. A cell without data (0) takes its row's nearest measured cell.
// What counts is the ratio between the figures, not the figures, which
// move with the machine and its load by 20% and more; running four at a
// time changed a directory's share by less than 10%.
constexpr uint32_t kRows = 6;  // plain, random, executable, dense, text, channels
constexpr uint32_t kBuckets = 8;
struct LevelCost {
  uint16_t rate[kRows][kBuckets];
  uint32_t perFile[kRows];
  uint16_t repeatedRate;
  uint16_t repeatedShare;  // hundredths
};
constexpr LevelCost kCosts[] = {
    {  // -m1
        {
            {  9,  14,  45,  14,  57,  56,  57,  53},  // plain
            { 12,  12,  12,  12,  12,  12,  12,  18},  // random
            { 40,  40,  40,  40,  18,  51,  53, 114},  // executable
            { 47,  47,  47,  47,  47,  47,  47,  56},  // dense
            { 12,  12,  12,  12,  17,   6,  33,  36},  // text
            { 21,  21,  21,  21,  18,  24,  34,  30},  // channels
        },
        {67446, 0, 0, 372996, 144175, 217437},  // per file, by row
        4, 200,  // repeated bytes
    },
    {  // -m2
        {
            { 20,  29,  67,  40, 112, 119, 139, 149},  // plain
            { 32,  32,  32,  32,  32,  32,  32,  24},  // random
            { 66,  66,  66,  66,  31,  89, 115, 237},  // executable
            { 60,  60,  60,  60,  60,  60,  60,  68},  // dense
            { 24,  24,  24,  24,  33,  29,  79,  83},  // text
            { 27,  27,  27,  27,  23,  31,  41,  38},  // channels
        },
        {84930, 0, 218871, 672805, 262394, 553468},  // per file, by row
        10, 200,  // repeated bytes
    },
    {  // -m3
        {
            { 24,  30,  72,  55, 101, 128, 131, 112},  // plain
            { 19,  19,  19,  19,  19,  19,  19,  11},  // random
            {112, 112, 112, 112,  51, 134, 134, 264},  // executable
            { 51,  51,  51,  51,  51,  51,  51,  41},  // dense
            { 32,  32,  32,  32,  37,  42,  95,  97},  // text
            { 20,  20,  20,  20,  19,  25,  34,  30},  // channels
        },
        {127674, 0, 0, 0, 238953, 424525},  // per file, by row
        18, 300,  // repeated bytes
    },
    {  // -mh
        {
            { 63,  78, 127, 170, 178, 206, 209, 182},  // plain
            { 44,  44,  44,  44,  44,  44,  44,  22},  // random
            {145, 145, 145, 146,  62, 185, 210, 311},  // executable
            { 76,  76,  76,  76,  76,  76,  76,  67},  // dense
            {135, 135, 135, 135, 133, 164, 264, 266},  // text
            { 26,  26,  26,  26,  27,  38,  44,  38},  // channels
        },
        {287560, 0, 1046674, 202978, 34499, 817301},  // per file, by row
        54, 300,  // repeated bytes
    },
    {  // -mx (cells from pieces alone, each row scaled to 1 MB calls)
        {
            {800, 429, 563, 840, 807, 794, 657, 422},  // plain
            {  0,   0,   0,   0,   0,   0,   0, 118},  // random
            {  0,   0,   0, 392, 263, 502, 527, 445},  // executable
            {  0,   0,   0,   0,   0,   0,   0, 787},  // dense
            {  0,   0,   0,   0, 649, 668, 480,   0},  // text
            {  0,   0,   0,   0,  94, 176, 149,  69},  // channels
        },
        {0, 0, 0, 0, 0, 0},  // per file, by row
        800, 100,  // repeated bytes
    },
};
constexpr uint32_t kCostLevels = sizeof(kCosts) / sizeof(kCosts[0]);

// Extraction time per byte, nanoseconds on one core, by kind and entropy as
// above, with kDecodeNanosPerFile for each file created: fitted by least
// squares to `x -t1` of a -m2 archive of each directory of the benchmark
// corpus (bench/extract_cost.py, rounded; executables took 0 to 4 ns/B in
// two fits, and the channel row's split by entropy follows the images, whose
// residuals are all in the last column, against the audio files). The LZ
// decoder's time follows its symbols more than the kind (dense pieces are
// mostly literals, eight binary decisions a byte, where stored ones are
// copied), so these are rough; what they must get right is that the channel
// residuals decode as slowly as they are coded, several times slower per byte
// than most of what the LZ decoder reads, and that creating a file costs
// about as much as decoding 10 KB.
constexpr uint16_t kDecodeRates[kRows][kBuckets] = {
    {16, 16, 16, 16, 16, 16, 16, 16},  // plain
    { 1,  1,  1,  1,  1,  1,  1,  1},  // random
    { 4,  4,  4,  4,  4,  4,  4,  4},  // executable
    {45, 45, 45, 45, 45, 45, 45, 45},  // dense
    { 6,  6,  6,  6,  6,  6,  6,  6},  // text
    {21, 21, 21, 21, 21, 21, 23, 29},  // channels
};

// The costs of a level: from -m1 on; level 0 (dense runs only) codes as -m2.
const LevelCost& CostFor(uint32_t level) {
  return kCosts[level == 0 ? 1 : std::min(level, kCostLevels) - 1];
}

constexpr uint32_t kReadSize = 0x100000;
constexpr uint32_t kSampleEvery = 4;
constexpr uint32_t kLanes = 4;
// Anchors: positions whose hash of the bytes before them has its top bits
// clear, one in kMinSpacing bytes on average or sparser for large inputs.
constexpr uint32_t kMinSpacingBits = 9;
constexpr uint64_t kMaxAnchors = uint64_t{1} << 19;
constexpr uint64_t kFullSurveyBytes = uint64_t{1} << 30;

struct Anchor {
  uint64_t hash;
  uint64_t pos;  // in the concatenation of all files
};

// A fixed table of random words for the rolling hash.
struct GearTable {
  uint64_t word[256];
  constexpr GearTable() : word() {
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (uint64_t& w : word) {
      x += 0x9e3779b97f4a7c15ull;
      uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      w = z ^ (z >> 31);
    }
  }
};
constexpr GearTable kGear;

struct ScanPlan {
  bool classify = true;
  uint32_t level = 2;
  uint32_t spacingBits = kMinSpacingBits;
  uint64_t stride = 1;  // of the reads of a large file, one in stride is taken
};

uint32_t RowOf(int kind) {
  if (kind == kRandom) return 1;
  if (kind == kExecutable) return 2;
  if (kind == kDense) return 3;
  if (kind == kText) return 4;
  if (kind >= kChannelsFirst && kind <= kChannelsLast) return 5;
  return 0;
}

uint32_t RateOf(const uint16_t (&rates)[kRows][kBuckets], uint32_t rowOfKind, uint32_t entropy) {
  const uint16_t* row = rates[rowOfKind];
  entropy = std::min(entropy, kBuckets - 1);
  for (uint32_t d = 0; d < kBuckets; ++d) {  // the nearest measured cell
    if (entropy >= d && row[entropy - d] != 0) return row[entropy - d];
    if (entropy + d < kBuckets && row[entropy + d] != 0) return row[entropy + d];
  }
  return 60;
}

// n log2 n for n up to a piece, in 1/1024 bits.
struct LogTable {
  uint32_t value[kPieceSize + 1];
  LogTable() {
    value[0] = 0;
    for (uint32_t i = 1; i <= kPieceSize; ++i) value[i] = static_cast<uint32_t>(std::lround(i * std::log2(double(i)) * 1024));
  }
};

// What the read of one file found.
struct FileScan {
  uint64_t nanos = 0;  // the time of its bytes by their cells
  uint64_t bytes = 0;  // read, or stood for by the reads taken (0: not read)
  uint32_t row = 0;    // the row most of them fall in
};

// Reads files [first, end) and appends their anchors.
void ScanFiles(const std::vector<FileRecord>& files, const std::vector<uint64_t>& starts, size_t first, size_t end,
               const ScanPlan& plan, std::vector<FileScan>& scans, std::vector<uint64_t>& decode,
               std::vector<Anchor>& anchors) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadSize]);
  int32_t costs[kCostTableSize];
  BuildCostTable(costs);
  const LevelCost& cost = CostFor(plan.level);
  const uint32_t shift = 64 - plan.spacingBits;
  const uint64_t minGap = uint64_t{1} << (plan.spacingBits - 1);
  for (size_t i = first; i < end; ++i) {
    const FileRecord& file = files[i];
    uint64_t nanos = 0, decodeNanos = kDecodeNanosPerFile;
    uint64_t rowBytes[kRows] = {};
    platform::FileHandle input = platform::kNoFile;
    if (buffer && file.info.IsRegular() && file.size > 0) input = platform::OpenRead(file.ReadPath());
    if (input != platform::kNoFile) {
      uint64_t done = 0, hash = 0;
      uint32_t rate = 0, decodeRate = 0, row = 0;
      // Where each stretch last took an anchor, plus one (0: none yet).
      uint64_t lastAnchor[kLanes] = {};
      const auto note = [&](uint64_t h, uint64_t at, uint32_t l) {
        // A long run of one byte settles the hash: one anchor per gap at most.
        const uint64_t pos = starts[i] + at;
        if (lastAnchor[l] == 0 || pos + 1 - lastAnchor[l] >= minGap) anchors.push_back(Anchor{h, pos});
        lastAnchor[l] = pos + 1;
      };
      while (done < file.size) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kReadSize, file.size - done));
        uint32_t got = 0;
        while (got < want) {
          const int64_t n = platform::ReadBytes(input, buffer.get() + got, want - got);
          if (n <= 0) break;
          got += static_cast<uint32_t>(n);
        }
        if (got == 0) break;
        // One piece in kSampleEvery is looked at, and stands for the ones after it.
        for (uint32_t p = 0, k = 0; p < got; p += kPieceSize, ++k) {
          const uint32_t n = std::min(kPieceSize, got - p);
          if (k % kSampleEvery == 0 || n < kPieceSize) {
            const int kind = plan.classify && n >= kShortPiece ? Analyse(n, costs, buffer.get() + p) : kPlain;
            row = RowOf(kind);
            const uint32_t entropy = PieceEntropy(buffer.get() + p, n);
            rate = RateOf(cost.rate, row, entropy);
            decodeRate = RateOf(kDecodeRates, row, entropy);
          }
          nanos += static_cast<uint64_t>(n) * rate;
          decodeNanos += static_cast<uint64_t>(n) * decodeRate;
          rowBytes[row] += n;
        }
        // Four stretches hashed side by side (the hash forgets all but its
        // last 64 bytes, so each stretch is itself after 64 bytes).
        const uint8_t* bytes = buffer.get();
        const uint32_t quarter = got / kLanes;
        const uint8_t* b0 = bytes;
        const uint8_t* b1 = bytes + quarter;
        const uint8_t* b2 = bytes + 2 * quarter;
        const uint8_t* b3 = bytes + 3 * quarter;
        uint64_t h0 = hash, h1 = 0, h2 = 0, h3 = 0;
        for (uint32_t p = 0; p < quarter; ++p) {
          h0 = (h0 << 1) + kGear.word[b0[p]];
          h1 = (h1 << 1) + kGear.word[b1[p]];
          h2 = (h2 << 1) + kGear.word[b2[p]];
          h3 = (h3 << 1) + kGear.word[b3[p]];
          if (((h0 >> shift) == 0) | ((h1 >> shift) == 0) | ((h2 >> shift) == 0) | ((h3 >> shift) == 0)) {
            if ((h0 >> shift) == 0) note(h0, done + p, 0);
            if ((h1 >> shift) == 0) note(h1, done + quarter + p, 1);
            if ((h2 >> shift) == 0) note(h2, done + 2 * quarter + p, 2);
            if ((h3 >> shift) == 0) note(h3, done + 3 * quarter + p, 3);
          }
        }
        hash = h3;
        for (uint32_t p = kLanes * quarter; p < got; ++p) {
          hash = (hash << 1) + kGear.word[bytes[p]];
          if ((hash >> shift) == 0) note(hash, done + p, kLanes - 1);
        }
        done += got;
        if (got < want) break;
        // Large inputs: of a large file only one read in stride is taken,
        // and the last rate stands for the reads passed over.
        if (plan.stride > 1 && done < file.size) {
          const uint64_t skip = std::min<uint64_t>(uint64_t{kReadSize} * (plan.stride - 1), file.size - done);
          if (platform::Seek(input, static_cast<int64_t>(done + skip), platform::SeekFrom::Begin) !=
              static_cast<int64_t>(done + skip)) {
            break;
          }
          nanos += skip * rate;
          decodeNanos += skip * decodeRate;
          rowBytes[row] += skip;
          done += skip;
          hash = 0;
        }
      }
      platform::CloseFile(input);
    }
    FileScan& scan = scans[i];
    scan.nanos = nanos;
    for (uint64_t b : rowBytes) scan.bytes += b;
    scan.row = static_cast<uint32_t>(std::max_element(rowBytes, rowBytes + kRows) - rowBytes);
    decode[i] = decodeNanos;
  }
}

}  // namespace

uint32_t NanosPerByte(uint32_t level, int kind, uint32_t entropy) {
  return RateOf(CostFor(level).rate, RowOf(kind), entropy);
}

uint32_t PieceEntropy(const uint8_t* data, uint32_t n) {
  static const LogTable logs;
  NZA_ASSERT(n <= kPieceSize);
  if (n == 0) return 0;
  uint32_t counts[256] = {};
  for (uint32_t i = 0; i < n; ++i) ++counts[data[i]];
  // n H = n log2 n - sum c log2 c
  uint64_t sum = 0;
  for (uint32_t c : counts) sum += logs.value[c];
  const uint64_t bits = logs.value[n] - sum;  // 1/1024 bits, for all n bytes
  return static_cast<uint32_t>(std::min<uint64_t>(bits / (uint64_t{1024} * n), 7));
}

InputSurvey SurveyInputs(const std::vector<FileRecord>& files, const EngineSettings& settings, uint32_t window,
                         unsigned threads) {
  InputSurvey survey;
  const size_t n = files.size();
  survey.work.assign(n, kNanosPerFile);
  survey.decode.assign(n, kDecodeNanosPerFile);
  std::vector<FileScan> scans(n);
  survey.shared.assign(n, 0);
  survey.repeated.assign(n, 0);
  if (n == 0) return survey;
  std::vector<uint64_t> starts(n + 1, 0);
  for (size_t i = 0; i < n; ++i) starts[i + 1] = starts[i] + files[i].size;
  const uint64_t total = starts[n];

  ScanPlan plan;
  plan.classify = settings.useDeltaFilter || settings.useTextFilter || settings.useExeFilter;
  plan.level = settings.level;
  // Beyond kFullSurveyBytes large files are sampled, so that the survey
  // reads about that much; anchors then meet only within the reads taken.
  plan.stride = std::max<uint64_t>(1, (total + kFullSurveyBytes - 1) / kFullSurveyBytes);
  while ((total / plan.stride >> plan.spacingBits) > kMaxAnchors && plan.spacingBits < 40) ++plan.spacingBits;

  // Contiguous ranges of about equal bytes, one per thread.
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(n)));
  std::vector<size_t> bounds = {0};
  for (unsigned t = 1; t < threads; ++t) {
    const uint64_t at = total / threads * t;
    size_t b = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), at) - starts.begin());
    b = std::min(std::max(b, bounds.back()), n);
    bounds.push_back(b);
  }
  bounds.push_back(n);
  std::vector<std::vector<Anchor>> found(threads);
  {
    std::vector<std::thread> crew;
    for (unsigned t = 1; t < threads; ++t) {
      crew.emplace_back([&, t] { ScanFiles(files, starts, bounds[t], bounds[t + 1], plan, scans, survey.decode, found[t]); });
    }
    ScanFiles(files, starts, bounds[0], bounds[1], plan, scans, survey.decode, found[0]);
    for (std::thread& t : crew) t.join();
  }

  // Equal hashes, each with the one before it: a match that reaches back
  // over every file boundary between the two, when it is within the window.
  std::vector<Anchor> all;
  for (std::vector<Anchor>& part : found) all.insert(all.end(), part.begin(), part.end());
  found.clear();
  std::sort(all.begin(), all.end(),
            [](const Anchor& a, const Anchor& b) { return a.hash != b.hash ? a.hash < b.hash : a.pos < b.pos; });
  std::vector<int64_t> change(n + 1, 0);
  // What one pair of anchors stands for: the bytes between anchors, and
  // with sampling the pairs whose reads were passed over.
  const int64_t weight = static_cast<int64_t>((uint64_t{1} << plan.spacingBits) * plan.stride * plan.stride);
  const auto fileAt = [&](uint64_t pos) {
    return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
  };
  // Bytes of each file that repeat what came before within the window.
  std::vector<uint64_t>& repeated = survey.repeated;
  for (size_t a = 1; a < all.size(); ++a) {
    if (all[a].hash != all[a - 1].hash || all[a].pos - all[a - 1].pos > window) continue;
    const size_t from = fileAt(all[a - 1].pos), to = fileAt(all[a].pos);
    repeated[to] += static_cast<uint64_t>(weight);
    if (from == to) continue;
    change[from + 1] += weight;  // the boundaries before files from + 1 .. to
    change[to + 1] -= weight;
  }
  int64_t running = 0;
  for (size_t i = 0; i < n; ++i) {
    running += change[i];
    survey.shared[i] = static_cast<uint64_t>(std::max<int64_t>(running, 0));
  }
  // A file read costs its opening, its bytes by their cells, and what its
  // row costs per file; repeated bytes cost the repeat rate instead.
  const LevelCost& cost = CostFor(settings.level);
  for (size_t i = 0; i < n; ++i) {
    repeated[i] = std::min<uint64_t>(repeated[i], files[i].size);
    const FileScan& scan = scans[i];
    if (scan.bytes == 0) continue;
    const uint64_t share = repeated[i] / 100 * cost.repeatedShare + repeated[i] % 100 * cost.repeatedShare / 100;
    const uint64_t fast = std::min(scan.bytes, share);
    const uint64_t slow = static_cast<uint64_t>(static_cast<double>(scan.nanos) *
                                                (static_cast<double>(scan.bytes - fast) / static_cast<double>(scan.bytes)));
    survey.work[i] = kNanosPerFile + cost.perFile[scan.row] + slow + fast * cost.repeatedRate;
  }
  return survey;
}

}  // namespace nza
