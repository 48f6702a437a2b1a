/*
 * Decodes one block's body piece by piece: Start sets up the engine and the read limit, Next is
 * called repeatedly, and Finish releases the engine.
 */
#include "archive/block_pieces.h"

#include "engine/error_codes.h"

namespace nza {

// settings is taken by value, so the changes here stay out of the caller's copy.
int StartBlockDecoding(CodecEngine& engine, FileDirectIO& io, EngineSettings settings, const BlockInfo& block,
                       uint32_t ioBufferSize) {
  io.Reset(block.entriesEnd);
  io.readLimit = block.end;  // a damaged stream never reads into the next block
  settings.io = &io;
  settings.dictSize = block.header.dictSize;
  settings.ioBufferSize = ioBufferSize;
  return engine.Init(CodecMode::Decompress, settings);
}

int DecodeNextPiece(CodecEngine& engine, uint8_t* buffer, uint32_t bufferSize, uint32_t* length) {
  *length = 0;
  int r = engine.Decompress(buffer, length);
  if (r >= 0 && *length > bufferSize) r = kErrDamaged;
  if (r < 0) return r;
  // A zero length ends one file. Its mark is consumed here, so the next call starts on the
  // following file.
  if (*length == 0) {
    engine.ReadFileMark();
    if (engine.coder.Overrun()) return kErrDamaged;
  }
  return kOk;
}

int EngineBlockPieces::Start() {
  settings_.io = &io_;
  settings_.dictSize = block_.header.dictSize;
  settings_.ioBufferSize = ioBufferSize_;
  return StartBlockDecoding(engine_, io_, settings_, block_, ioBufferSize_);
}

// Every piece uses the same buffer, so a caller must finish with it before the next call.
int EngineBlockPieces::Next(const uint8_t** data, uint32_t* length) {
  *data = buffer_;
  return DecodeNextPiece(engine_, buffer_, bufferSize_, length);
}

// Replaces the limit set to this block's end, which would otherwise stay on io.
void EngineBlockPieces::Finish() {
  engine_.Release();
  io_.readLimit = -1;
}

}  // namespace nza
