// Result codes shared by every layer. Operations return 0 or a non-negative
// count on success and one of these negative codes on failure.
// Format: doc/format.md, section 12 (damaged data).
#pragma once

namespace nza {

enum ErrorCode : int {
  kOk = 0,
  kErrNotOpen = -91,            // the archive is not open (opening or creating it failed)
  kErrNotInitialised = -92,     // Decompress on an engine that is not initialised
  kErrAlreadyInitialised = -93, // Init on an engine that is already initialised
  kErrNoMemory = -94,           // a buffer or table could not be allocated
  kErrBadTrailer = -95,         // header bytes 23 to 25 are not all 8
  kErrDamaged = -96,            // damaged compressed data or archive records
  kErrBadFormat = -97,          // header byte 3 is not 8
  kErrBadMagic = -98,           // no "qvt" magic, or shorter than the header
  kErrCreate = -99,             // the archive file cannot be created
  kErrOpen = -100,              // the archive file cannot be opened
  kErrWrite = -101,             // writing the archive failed (for example a full disk)
  kErrInterrupted = -102,       // a signal (SIGINT, SIGTERM, SIGHUP) stopped the run; never printed as a code
};

}  // namespace nza
