// The wording of the warning for each reason the output tree gives for an
// entry it did not put in place (tree_warning.h).
#include "archive/read/tree_warning.h"

#include "archive/report/printable_name.h"

namespace nza {

void WarnNotPlaced(DriverReport* report, platform::TreeOutcome outcome, const std::string& path, const char* what) {
  const std::string name = PrintableName(path);
  switch (outcome) {
    case platform::TreeOutcome::Done:
      return;
    case platform::TreeOutcome::NothingNamed:
      report->Warn("Warning: skipped, the name comes to the output directory itself: %s\n", name.c_str());
      return;
    case platform::TreeOutcome::LinkOnTheWay:
      report->Warn("Warning: not extracted, a directory on its path is a link or not a directory: %s\n",
                   name.c_str());
      return;
    case platform::TreeOutcome::NotAFile:
      report->Warn("Warning: not extracted, something other than a file is in its place: %s\n", name.c_str());
      return;
    case platform::TreeOutcome::Protected:
      report->Warn("Warning: not extracted, %s is the archive being read\n", name.c_str());
      return;
    case platform::TreeOutcome::Failed:
      break;
  }
  report->Warn("Warning: cannot create %s%s\n", what, name.c_str());
}

}  // namespace nza
