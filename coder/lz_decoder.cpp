// Placeholder until the LZ block decoder lands.
#include "coder/lz_model.h"
#include "engine/error_codes.h"

namespace nza {

int LzModel::DecodeBlock(uint8_t*, uint32_t*, uint32_t) { return kErrDamaged; }

}  // namespace nza
