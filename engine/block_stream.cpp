// Placeholder until the block layer lands.
#include "engine/codec_engine.h"

namespace nza {

void CodecEngine::Compress(uint8_t*, uint32_t) {}
int CodecEngine::Decompress(uint8_t*, uint32_t*) { return initialized ? kErrDamaged : kErrNotInitialised; }
void CodecEngine::EncodeRun(uint32_t, uint8_t*, uint32_t) {}

}  // namespace nza
