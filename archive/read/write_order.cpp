#include "archive/read/write_order.h"

#include <algorithm>
#include <unordered_map>

namespace nza {

namespace {

// Under a folding file system: whether a part of a name could name the same
// file as a part spelled otherwise, beyond ASCII case.
bool Unsure(const std::string& part) {
  if (part.back() == '.' || part.back() == ' ') return true;
  for (const char c : part) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || u < 0x20 || c == '~' || c == ':') return true;
  }
  return false;
}

// The path a stored name leads to, as the parts between separators (either
// kind, empty parts and "." dropped) joined by '/', folded when the rules
// fold case. False when the rules cannot tell which names it equals.
bool PathKey(const std::string& name, const NameRules& rules, std::string* key) {
  key->clear();
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    std::string part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (rules.foldCase) {
      if (Unsure(part)) return false;
      for (char& c : part) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    if (!key->empty()) key->push_back('/');
    key->append(part);
  }
  return true;
}

void AddUnique(std::vector<uint32_t>* to, const std::vector<uint32_t>& blocks, uint32_t before) {
  for (const uint32_t b : blocks) {
    if (b < before) to->push_back(b);
  }
}

}  // namespace

std::vector<std::vector<uint32_t>> EarlierBlocksTouched(const std::vector<std::vector<std::string>>& names,
                                                        const NameRules& rules) {
  const uint32_t count = static_cast<uint32_t>(names.size());
  std::vector<std::vector<std::string>> keys(count);
  std::vector<uint8_t> touchesAll(count, 0);
  // The blocks that write each path, and those that write below each directory.
  std::unordered_map<std::string, std::vector<uint32_t>> writers, writersBelow;
  for (uint32_t j = 0; j < count; ++j) {
    std::string key;
    for (const std::string& name : names[j]) {
      if (!PathKey(name, rules, &key)) {
        touchesAll[j] = 1;
        continue;
      }
      std::vector<uint32_t>& at = writers[key];
      if (at.empty() || at.back() != j) at.push_back(j);
      for (size_t cut = key.find('/'); cut != std::string::npos; cut = key.find('/', cut + 1)) {
        std::vector<uint32_t>& below = writersBelow[key.substr(0, cut)];
        if (below.empty() || below.back() != j) below.push_back(j);
      }
      keys[j].push_back(key);
    }
  }
  std::vector<std::vector<uint32_t>> earlier(count);
  for (uint32_t j = 0; j < count; ++j) {
    std::vector<uint32_t>& touched = earlier[j];
    if (touchesAll[j]) {
      for (uint32_t i = 0; i < j; ++i) touched.push_back(i);
      continue;
    }
    for (uint32_t i = 0; i < j; ++i) {
      if (touchesAll[i]) touched.push_back(i);
    }
    for (const std::string& key : keys[j]) {
      AddUnique(&touched, writers[key], j);
      const auto below = writersBelow.find(key);
      if (below != writersBelow.end()) AddUnique(&touched, below->second, j);
      for (size_t cut = key.find('/'); cut != std::string::npos; cut = key.find('/', cut + 1)) {
        const auto above = writers.find(key.substr(0, cut));
        if (above != writers.end()) AddUnique(&touched, above->second, j);
      }
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  }
  return earlier;
}

}  // namespace nza
