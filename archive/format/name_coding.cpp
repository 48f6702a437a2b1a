// Stored names and their coding against the previous name of the block.
// Format: doc/format.md, section 2.
#include "archive/format/archive_session.h"
#include "archive/format/stored_names.h"
#include "common/error_codes.h"

namespace nza {

std::string ArchiveSession::StoredName(const std::string& path) { return WithoutOutsideParts(path, true); }

std::vector<uint8_t> ArchiveSession::FrontCode(const std::string& name, const std::string& previous) {
  size_t p = 0;
  while (p < name.size() && p < previous.size() && p < 127 && name[p] == previous[p]) ++p;
  size_t restLength = name.size() - p;
  bool shared = false;
  // Shared extension: both names end in the same text from their last '.' on,
  // and that '.' lies after the shared prefix in both.
  if (!name.empty() && !previous.empty() && name.back() == previous.back()) {
    size_t i = name.size() - 1;
    size_t j = previous.size() - 1;
    size_t k = 0;
    for (;;) {
      if (i <= p || j <= p) break;
      ++k;
      if (name[i] == '.') {
        shared = true;
        restLength -= k;
        break;
      }
      --i;
      --j;
      if (name[i] != previous[j]) break;
    }
  }
  std::vector<uint8_t> coded;
  coded.reserve(restLength + 9);
  coded.push_back(static_cast<uint8_t>(p | (shared ? 0x80 : 0)));
  coded.insert(coded.end(), name.begin() + static_cast<std::ptrdiff_t>(p),
               name.begin() + static_cast<std::ptrdiff_t>(p + restLength));
  coded.insert(coded.end(), 8, 0);  // the zero byte and 7 filler bytes
  return coded;
}

int ArchiveSession::ExpandName(const uint8_t* coded, uint32_t length, const std::string& previous, std::string* name) {
  name->clear();
  if (length < 2 || length > kMaxCodedName) return kErrDamaged;
  const size_t p = coded[0] & 0x7F;
  if (p > previous.size()) return kErrDamaged;
  uint32_t end = 1;
  while (end < length && coded[end] != 0) ++end;
  if (end == length) return kErrDamaged;  // no terminating zero inside the field
  std::string result(previous, 0, p);
  result.append(reinterpret_cast<const char*>(coded + 1), end - 1);
  if (coded[0] & 0x80) {
    const size_t dot = previous.rfind('.');
    if (dot == std::string::npos) return kErrDamaged;
    result.append(previous, dot, std::string::npos);
  }
  if (result.size() > kMaxStoredName) return kErrDamaged;
  *name = std::move(result);
  return kOk;
}

}  // namespace nza
