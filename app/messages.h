// The fixed texts of the front end.
#pragma once

namespace nza::app {

// Contact address printed in the banner.
constexpr const char* kContactAddress = "maintainers@nza32.example";

void PrintBanner();
void PrintUsage();
// After the usage of -h, on standard error (the usage itself stays as it
// is): where the whole usage is.
void PrintHelpNote();
// --help: the usage above, then every option beyond it and examples, all on
// standard output.
void PrintFullUsage();
// --version: name, version and licence.
void PrintVersion();

}  // namespace nza::app
