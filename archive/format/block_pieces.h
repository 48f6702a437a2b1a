// Where the extraction of one block takes its decoded data from: an engine
// decoding as the extraction asks (the session's own, or a worker's in
// parallel_extract).
#pragma once

#include <cstdint>

#include "archive/format/block_walk.h"
#include "engine/codec_engine.h"

namespace nza {

class BlockPieces {
 public:
  virtual ~BlockPieces() = default;
  // Starts the block: 0 or the engine's Init code.
  virtual int Start() = 0;
  // The next decoded piece of the current file in *data and *length; a length
  // of 0 ends the file (its mark is read and checked). When testing, *data
  // may be null: the bytes were decoded and dropped. 0 or a negative code
  // (damaged data), after which the block is abandoned.
  virtual int Next(const uint8_t** data, uint32_t* length) = 0;
  // What the last failed Next says about the block's data.
  virtual const char* Damage() const = 0;
  // The decoder's own reason for it, more precise than Damage, or null.
  virtual const char* DamageDetail() const { return nullptr; }
  // The mark read after the file that the last Next of length 0 ended (the
  // file's CRC-32 in blocks written with -i).
  virtual uint32_t Mark() const = 0;
  // Ends the block (releases the engine or hands the worker back).
  virtual void Finish() = 0;
};

// Decoding on the calling thread through an engine, as the extraction loop
// has always done.
class EngineBlockPieces final : public BlockPieces {
 public:
  // buffer holds bufferSize bytes, the engine's largest block.
  EngineBlockPieces(CodecEngine& engine, FileDirectIO& io, EngineSettings& settings, const BlockInfo& block,
                    uint32_t ioBufferSize, uint8_t* buffer, uint32_t bufferSize)
      : engine_(engine), io_(io), settings_(settings), block_(block), ioBufferSize_(ioBufferSize),
        buffer_(buffer), bufferSize_(bufferSize) {}

  int Start() override;
  int Next(const uint8_t** data, uint32_t* length) override;
  const char* Damage() const override { return damage_; }
  const char* DamageDetail() const override { return detail_; }
  uint32_t Mark() const override { return mark_; }
  void Finish() override;

 private:
  CodecEngine& engine_;
  FileDirectIO& io_;
  EngineSettings& settings_;
  const BlockInfo& block_;
  uint32_t ioBufferSize_;
  uint8_t* buffer_;
  uint32_t bufferSize_;
  const char* damage_ = nullptr;
  const char* detail_ = nullptr;
  uint32_t mark_ = 0;
};

// Starts decoding one block on engine through io (which reads only inside
// the block): 0 or Init's code.
int StartBlockDecoding(CodecEngine& engine, FileDirectIO& io, EngineSettings settings, const BlockInfo& block,
                       uint32_t ioBufferSize);
// Decodes the next piece into buffer (bufferSize bytes); a length of 0 ends
// the file, whose mark is then read and checked (and stored in *mark when
// not null). 0 or a negative code, with *damage (when not null) saying what
// failed and *detail (when not null) the engine's more precise reason, or null.
int DecodeNextPiece(CodecEngine& engine, const FileDirectIO& io, uint8_t* buffer, uint32_t bufferSize,
                    uint32_t* length, const char** damage, uint32_t* mark = nullptr,
                    const char** detail = nullptr);

}  // namespace nza
