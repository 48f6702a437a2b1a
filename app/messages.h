// The fixed texts of the front end.
#pragma once

namespace nza::app {

// Contact address printed in the banner.
constexpr const char* kContactAddress = "maintainers@nza32.example";

void PrintBanner();
void PrintUsage();
// The options beyond the usage text above, on standard error (the usage
// text itself stays as it is).
void PrintExtensionUsage();

}  // namespace nza::app
