// The parts of a name that would place a file outside the directory it is
// extracted into: a leading drive, leading separators and ".." components.
// Create and append store names without them; extraction of older archives
// whose names begin with them writes the rest below the output directory.
#pragma once

#include <cstdint>
#include <string>

namespace nza {

// Which kinds of part were removed (bit flags), so that each kind is named once.
constexpr uint32_t kRemovedDrive = 0x1;   // "C:"
constexpr uint32_t kRemovedRoot = 0x2;    // a leading '/' or '\'
constexpr uint32_t kRemovedParent = 0x4;  // leading "../" (and "./") components
constexpr uint32_t kRemovedInner = 0x8;   // "dir/../": all up to the last ".." component

// The name less its leading drive and separators and less its leading "."
// and ".." components up to the last "..". With inner, also everything up to
// and including a ".." component further on, so that nothing of the result
// leads out. A name without any ".." keeps its "./" parts. removed (when
// given) gets the kinds removed.
std::string WithoutOutsideParts(const std::string& name, bool inner, uint32_t* removed = nullptr);

// The note for one kind removed, as one line.
const char* RemovedPartNote(uint32_t kind);

}  // namespace nza
