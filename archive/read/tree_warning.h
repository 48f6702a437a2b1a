// The warning for an entry the output tree (platform/output_tree.h) did not
// put in place, one wording per reason, shared by the file writer and the
// restorer of links and directories.
#pragma once

#include <string>

#include "archive/report/driver_report.h"
#include "platform/output_tree.h"

namespace nza {

// Warns, in report, that path (the entry's output path) was not done for
// outcome (anything but Done). what names the kind of entry in "cannot
// create ...": "" for a file, "the link " for a link.
void WarnNotPlaced(DriverReport* report, platform::TreeOutcome outcome, const std::string& path, const char* what);

}  // namespace nza
