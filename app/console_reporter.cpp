#include "app/console_reporter.h"

#include "archive/report/printable_name.h"
#include "platform/platform.h"

namespace nza::app {

// A progress line is rewritten in place (it starts with a carriage return and
// has no line feed), so each one is pushed to the console at once.
void ConsoleReporter::Progress(const std::string& file, int percent) {
  platform::Print("\rCompressing ... %s  -  %d%%", PrintableName(file).c_str(), percent);
  platform::FlushOutput();
}

void ConsoleReporter::FileStored(const std::string& file) {
  platform::Print("\rCompressing ... %s  - 100%%", PrintableName(file).c_str());
  platform::FlushOutput();
}

void ConsoleReporter::ProgressEnd() { platform::Print("\n"); }

void ConsoleReporter::Extracted(const std::string& path) { platform::Print("%s\n", PrintableName(path).c_str()); }

void ConsoleReporter::UnknownRunType(uint32_t type) { platform::Print("Bad data type:%d\n", static_cast<int>(type)); }

void ConsoleReporter::Message(const std::string& text) { platform::PrintError("%s", text.c_str()); }

void ConsoleReporter::Damage(const DamageNote&, const std::string& text) {
  if (!text.empty()) Message(text);
}

}  // namespace nza::app
