// Options that the parser takes but that change nothing, or not what they
// seem to: each one named, with what is used instead, before the run.
#pragma once

#include <string>
#include <vector>

namespace nza::app {

// The warnings (whole lines) for the options of a parsed command line: argv
// as given to ParseCommandLine, which accepted it, and the command it found.
std::vector<std::string> OptionWarnings(int argc, const char* const* argv, char command);

}  // namespace nza::app
