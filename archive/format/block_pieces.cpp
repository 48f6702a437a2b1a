/*
 * Decodes one block's files piece by piece. StartBlockDecoding points the chunk reader at the
 * block and sets up the engine, DecodeNextPiece is then called until a length of 0 ends each file,
 * and EngineBlockPieces wraps both around objects it holds by reference. After a negative code the
 * block is abandoned; Finish releases the engine and lifts the read limit.
 */
#include "archive/format/block_pieces.h"

#include "common/error_codes.h"

namespace nza {

int StartBlockDecoding(CodecEngine& engine, FileDirectIO& io, EngineSettings settings, const BlockInfo& block,
                       uint32_t ioBufferSize) {
  io.Reset(block.entriesEnd);
  io.readLimit = block.end;  // a damaged stream never reads into the next block
  settings.io = &io;
  settings.dictSize = block.header.dictSize;
  settings.ioBufferSize = ioBufferSize;
  return engine.Init(CodecMode::Decompress, settings);
}

namespace {

// What a failed decode says about the block's data.
const char* DecodeDamage(const FileDirectIO& io, int code, bool overrun) {
  // The order matters: an overrun also arrives here as kErrDamaged, so it is tested before the
  // general message.
  if (io.damage) return io.damage;
  if (overrun) return "the compressed data ends before the file does";
  if (code == kErrDamaged) return "the compressed data does not decode";
  return "the decoder failed";
}

}  // namespace

int DecodeNextPiece(CodecEngine& engine, const FileDirectIO& io, uint8_t* buffer, uint32_t bufferSize,
                    uint32_t* length, const char** damage, uint32_t* mark, const char** detail) {
  *length = 0;
  int r = engine.Decompress(buffer, bufferSize, length);
  bool overrun = false;
  // No bytes and no error end the file. The overrun is asked for after the mark, because reading
  // the mark takes input too.
  if (r >= 0 && *length == 0) {
    const uint32_t value = engine.ReadFileMark();
    if (mark) *mark = value;
    overrun = engine.InputOverrun();
    if (overrun) r = kErrDamaged;
  }
  if (r < 0 && damage) *damage = DecodeDamage(io, r, overrun);
  // The engine's own check, when it names one more precisely than the chunk
  // reader did.
  if (r < 0 && detail) *detail = io.damage ? nullptr : engine.damage;
  // Positive engine codes are folded into kOk.
  return r < 0 ? r : kOk;
}

int EngineBlockPieces::Start() {
  settings_.io = &io_;
  settings_.dictSize = block_.header.dictSize;
  settings_.ioBufferSize = ioBufferSize_;
  return StartBlockDecoding(engine_, io_, settings_, block_, ioBufferSize_);
}

int EngineBlockPieces::Next(const uint8_t** data, uint32_t* length) {
  *data = buffer_;
  return DecodeNextPiece(engine_, io_, buffer_, bufferSize_, length, &damage_, &mark_, &detail_);
}

void EngineBlockPieces::Finish() {
  engine_.Release();
  io_.readLimit = -1;
}

}  // namespace nza
