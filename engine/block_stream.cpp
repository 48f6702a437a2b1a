// The block stream: Compress cuts its buffer into 8 KB pieces, classifies
// them, gathers like pieces into runs and writes each run as one block;
// Decompress reads one block and reproduces its bytes. The LZ window receives
// on both sides the bytes that the LZ coder sees for LZ-coded blocks and the
// plain bytes of every other block.
// Format: doc/format.md, section 5.
#include "common/assertions.h"
#include "engine/analysis.h"
#include "engine/channel_choice.h"
#include "engine/codec_engine.h"
#include "engine/delta_filter.h"
#include "engine/exe_filter.h"
#include "engine/raw_codecs.h"
#include "engine/residual_coder.h"
#include "engine/text_filter.h"
#include "lz/level_table.h"

namespace nza {

namespace {

// A channel kind of the analysis is written as the delta block code of the
// same number, and pieces kept by the repeat check enter the window in the
// same pieces as PutBytes enters those of a decoded block.
static_assert(static_cast<uint32_t>(kChannelsFirst) == kDeltaBlockFirst &&
              static_cast<uint32_t>(kChannelsLast) <= kDeltaBlockLast);
static_assert(kPieceSize == kChunkSize);

// Block lengths are written in 21 bits, so no run may be longer.
constexpr uint32_t kMaxBlockLength = (1u << 21) - 1;

// Answers of the repeat check.
constexpr int kRepeatNone = 1;  // the piece is in the window: code it with its own coder

inline bool IsChannelKind(uint32_t k) { return k >= kChannelsFirst && k <= kChannelsLast; }

}  // namespace

void CodecEngine::Compress(uint8_t* data, uint32_t size) {
  if (!initialized) return;
  // Runs must fit the 21-bit block length and the decoder's buffer of
  // maxBlockSize bytes; a limit below a piece shortens the pieces too.
  uint32_t limit = maxBlockSize < kMaxBlockLength ? maxBlockSize : kMaxBlockLength;
  if (limit == 0) limit = 1;
  const uint32_t pieceSize = limit < kPieceSize ? limit : kPieceSize;
  uint32_t type = kPlain;  // type, start and length of the open run
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t p = 0;
  uint32_t n = 0;
  auto emit = [&] {
    NZA_ASSERT(length <= limit && start + length <= size);
    EncodeRun(type, data + start, length);
  };
  auto switchTo = [&](uint32_t kind) {
    if (type == kind) {
      length += n;
      return;
    }
    emit();
    type = kind;
    start = p;
    length = n;
  };

  while (p < size) {
    n = size - p < pieceSize ? size - p : pieceSize;
    if (length + n > limit) {
      emit();
      start = p;
      length = 0;
    }
    if (!analysisOn) {
      switchTo(kPlain);
      p += n;
      continue;
    }
    const uint32_t k = Analyse(n, costTable, data + p);
    const bool special = k == kRandom || (IsChannelKind(k) && settings.useDeltaFilter);
    if (k == kPlain) {
      switchTo(kPlain);
    } else if (k == kExecutable) {
      switchTo(settings.useExeFilter ? kExecutable : kPlain);
    } else if (k == kText) {
      // The tree level's parser finds the repeated words itself, and codes
      // the plain text smaller than the filtered text.
      switchTo(settings.useTextFilter && LevelRowOf(settings.level).textFilter ? kText : kPlain);
    } else if (IsChannelKind(k) && !settings.useDeltaFilter) {
      switchTo(kPlain);
    } else if (IsChannelKind(k) && LevelRowOf(settings.level).channelChoice &&
               ChannelPieceFavoursLz(lz, data + p, n, kDeltaChannels[k - kDeltaBlockFirst])) {
      // Channel data that repeats the window well enough codes smaller by LZ.
      switchTo(kPlain);
    } else if (special) {
      // Stored and delta runs enter their bytes into the window piece by
      // piece through the repeat check; a piece repeating window data goes
      // to LZ instead.
      if (type != k) emit();
      if (lz.CheckRepeat(data + p, n, static_cast<int>(k)) == kRepeatNone) {
        if (type == k) {
          length += n;
        } else {
          type = k;
          start = p;
          length = n;
        }
      } else {
        if (type == k) emit();
        type = kPlain;
        start = p;
        length = n;
      }
    } else if (k == kDense) {
      switchTo(kDense);
    } else {
      // A short piece joins whatever run is open; runs that are not LZ-coded
      // need its bytes in the window now.
      if (type == kRandom || type >= kChannelsFirst) lz.PutBytes(data + p, n);
      length += n;
    }
    p += n;
  }
  emit();
}

bool CodecEngine::EncodeRun(uint32_t type, uint8_t* data, uint32_t length) {
  if (length == 0) return true;
  const uint32_t level = settings.level;
  switch (type) {
    case kPlain:
      coder.WriteBits(5, kLzBlock);
      lz.LzEncode(data, length, level);
      return true;
    case kDense:
      coder.WriteBits(5, kLzBlock);
      lz.LzEncode(data, length, LevelRowOf(level).denseLevel);
      return true;
    case kRandom:
      coder.WriteBits(5, kStoredBlock);
      EncodeStored(coder, data, length);
      return true;
    case kExecutable:
      coder.WriteBits(5, kExeBlock);
      ExeEncode(data, length);
      lz.LzEncode(data, length, level);
      return true;
    case kText:
      // A declined filter (too short, too little gain, or no scratch memory)
      // leaves the bytes unchanged for a plain LZ block.
      if (TextEncode(filters, data, length) == 1) {
        coder.WriteBits(5, kTextBlock);
        WriteBlockLength(coder, length);
      } else {
        coder.WriteBits(5, kLzBlock);
      }
      lz.LzEncode(data, length, level);
      return true;
    default:
      break;
  }
  if (IsChannelKind(type)) {
    // The run's plain bytes are already in the window. Without memory for
    // the filter or the residual table it is stored instead, which the
    // decoder enters into the window the same way.
    const bool scratchOk = length < kDeltaMinLength || filters.EnsureScratch(length) == kOk;
    if (!scratchOk || symbols.EnsureResidualTable() != kOk) {
      coder.WriteBits(5, kStoredBlock);
      EncodeStored(coder, data, length);
      return true;
    }
    coder.WriteBits(5, type);
    DeltaEncode(filters, data, length, kDeltaChannels[type - kDeltaBlockFirst]);
    ResidualEncode(symbols, data, length);
    return true;
  }
  // No block code for it: nothing is written, and the driver names it.
  refusedRuns.push_back(type);
  return false;
}

int CodecEngine::Decompress(uint8_t* out, uint32_t capacity, uint32_t* size) {
  if (!initialized) return kErrNotInitialised;
  *size = 0;
  damage = nullptr;
  // Every block decoder is bounded by what out can take; no valid block is
  // longer than maxBlockSize.
  const uint32_t limit = capacity < maxBlockSize ? capacity : maxBlockSize;
  const uint32_t code = coder.ReadBits(5);
  uint32_t length = 0;
  int r = kOk;
  // What failed, should r say kErrDamaged.
  const char* why = nullptr;
  switch (code) {
    case kLzBlock:
      r = lz.DecodeBlock(out, &length, limit);
      why = "an LZ block does not decode";
      break;
    case kStoredBlock:
      r = DecodeStored(coder, out, &length, limit);
      why = "a stored block is longer than a block may be";
      if (r == kOk) lz.PutBytes(out, length);
      break;
    case kExeBlock:
      r = lz.DecodeBlock(out, &length, limit);
      why = "an LZ block (call-address filter) does not decode";
      if (r == kOk && !coder.Overrun()) ExeDecode(out, length);
      break;
    case kLiteralBlock:
      r = DecodeLiteralBlock(symbols, out, &length, limit);
      why = "a literal block is longer than a block may be";
      if (r == kOk) lz.PutBytes(out, length);
      break;
    case kFileEndBlock:
      break;
    case kTextBlock: {
      const uint32_t declared = ReadBlockLength(coder);
      if (declared > limit) {
        damage = "a text block records a length longer than a block may be";
        return kErrDamaged;
      }
      // The LZ data must give back exactly the recorded length: a longer one
      // fails the capacity, a shorter one the comparison. It is decoded into
      // the scratch buffer and expanded from there into out.
      if (filters.EnsureScratch(declared) != kOk) return kErrNoMemory;
      r = lz.DecodeBlock(filters.scratch, &length, declared);
      why = "a text block's LZ data does not decode";
      if (r == kOk && length != declared) {
        r = kErrDamaged;
        why = "a text block's LZ data is shorter than its recorded length";
      }
      if (r == kOk && !coder.Overrun()) {
        r = TextExpand(filters, filters.scratch, out, length);
        why = "a text block's filtered bytes do not expand to its length";
      }
      break;
    }
    default:
      // Delta codes 24..30 have no channel count; the encoder never writes them.
      if (code < kDeltaBlockFirst || code > kDeltaBlockLast) {
        damage = "a block code that the format does not have";
        return kErrDamaged;
      }
      r = ResidualDeltaDecode(symbols, out, &length, limit, kDeltaChannels[code - kDeltaBlockFirst]);
      why = "a delta block's residuals do not decode";
      if (r == kOk) lz.PutBytes(out, length);
      break;
  }
  if (r == kErrDamaged) damage = why;
  if (r != kOk) return r;
  if (coder.Overrun()) {
    damage = "the compressed data ends inside a block";
    return kErrDamaged;
  }
  *size = length;
  return kOk;
}

}  // namespace nza
