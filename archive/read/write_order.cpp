#include "archive/read/write_order.h"

#include <algorithm>
#include <unordered_set>

namespace nza {

namespace {

// Under a folding file system: whether a part of a name could name the same
// file as a part spelled otherwise, beyond ASCII case.
bool Unsure(std::string_view part) {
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
    const std::string_view part(name.data() + start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (rules.foldCase && Unsure(part)) return false;
    if (!key->empty()) key->push_back('/');
    const size_t from = key->size();
    key->append(part);
    if (rules.foldCase) {
      for (size_t k = from; k < key->size(); ++k) {
        char& c = (*key)[k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
  }
  return true;
}

}  // namespace

std::vector<uint32_t> WriteOrder::Add(const std::vector<std::string>& names) {
  const uint32_t j = count_++;
  std::vector<std::string> keys;
  keys.reserve(names.size());
  bool touchesAll = false;
  std::string key;
  for (const std::string& name : names) {
    if (!PathKey(name, rules_, &key)) {
      touchesAll = true;
      break;
    }
    keys.push_back(key);
  }
  std::vector<uint32_t> touched;
  if (touchesAll) {
    // Every block since the last such block waited for that one, which
    // waited for every block before it.
    touched = sinceTouchesAll_;
    if (anyTouchesAll_) touched.push_back(touchesAll_);
    anyTouchesAll_ = true;
    touchesAll_ = j;
    sinceTouchesAll_.clear();
    writer_.clear();
    below_.clear();
  } else {
    if (anyTouchesAll_) touched.push_back(touchesAll_);
    // Directories above the block's names already looked at: their own
    // directories were too, so the walk up stops there.
    std::unordered_set<std::string_view> seen;
    for (const std::string& k : keys) {
      const auto w = writer_.find(k);
      if (w != writer_.end()) touched.push_back(w->second);
      const auto b = below_.find(k);
      if (b != below_.end()) touched.insert(touched.end(), b->second.begin(), b->second.end());
      for (size_t cut = k.rfind('/'); cut != std::string::npos && cut > 0; cut = k.rfind('/', cut - 1)) {
        const std::string_view above(k.data(), cut);
        if (!seen.insert(above).second) break;
        const auto a = writer_.find(above);
        if (a != writer_.end()) touched.push_back(a->second);
      }
    }
    // Then this block becomes the latest writer of its paths.
    seen.clear();
    for (const std::string& k : keys) {
      writer_[k] = j;
      const auto b = below_.find(k);
      if (b != below_.end()) b->second.clear();
    }
    for (const std::string& k : keys) {
      for (size_t cut = k.rfind('/'); cut != std::string::npos && cut > 0; cut = k.rfind('/', cut - 1)) {
        const std::string_view above(k.data(), cut);
        if (!seen.insert(above).second) break;
        auto at = below_.find(above);
        if (at == below_.end()) at = below_.emplace(std::string(above), std::vector<uint32_t>()).first;
        if (at->second.empty() || at->second.back() != j) at->second.push_back(j);
      }
    }
    sinceTouchesAll_.push_back(j);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  return touched;
}

std::vector<std::vector<uint32_t>> EarlierBlocksTouched(const std::vector<std::vector<std::string>>& names,
                                                        const NameRules& rules) {
  WriteOrder order(rules);
  std::vector<std::vector<uint32_t>> earlier;
  earlier.reserve(names.size());
  for (const std::vector<std::string>& block : names) earlier.push_back(order.Add(block));
  return earlier;
}

}  // namespace nza
