// Names cut below the directory they are extracted into: see stored_names.h.
#include "archive/format/stored_names.h"

namespace nza {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t SkipSeparators(const std::string& name, size_t i) {
  while (i < name.size() && IsSeparator(name[i])) ++i;
  return i;
}

}  // namespace

// With inner set, "C:/../a/../b" becomes "b"; without it the result is "a/../b", as only the
// leading parts go. The removed kinds are gathered as bits and reported if the caller passes a
// pointer.
std::string WithoutOutsideParts(const std::string& name, bool inner, uint32_t* removed) {
  uint32_t kinds = 0;
  size_t start = 0;
  if (name.size() >= 2 && name[1] == ':') {
    start = 2;
    kinds |= kRemovedDrive;
  }
  const size_t afterRoot = SkipSeparators(name, start);
  if (afterRoot > start) kinds |= kRemovedRoot;
  start = afterRoot;
  // Components from here on; cut after the last ".." that is to go.
  size_t cut = start;
  bool leading = true;  // only "." and ".." components so far
  for (size_t i = start; i < name.size();) {
    size_t end = i;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const size_t length = end - i;
    const bool dot = length == 1 && name[i] == '.';
    const bool dotDot = length == 2 && name[i] == '.' && name[i + 1] == '.';
    if (dotDot && (leading || inner)) {
      kinds |= leading ? kRemovedParent : kRemovedInner;
      // Everything before this ".." goes too, including real directory names, so a name ending in
      // ".." comes out empty.
      cut = SkipSeparators(name, end);
    }
    if (!dot && !dotDot) {
      leading = false;
      // Once a real component is seen, only inner mode can still move the cut.
      if (!inner) break;
    }
    i = SkipSeparators(name, end);
  }
  if (removed) *removed = kinds;
  // A "." component stays unless a removed ".." follows it: "./a" is returned unchanged.
  return name.substr(cut);
}

const char* RemovedPartNote(uint32_t kind) {
  switch (kind) {
    case kRemovedDrive: return "Note: removing the leading drive (\"C:\") from stored names\n";
    case kRemovedRoot: return "Note: removing leading `/' from stored names\n";
    case kRemovedParent: return "Note: removing leading `../' from stored names\n";
    default: return "Note: removing `dir/../' parts from stored names (each keeps what follows its last `..')\n";
  }
}

}  // namespace nza
