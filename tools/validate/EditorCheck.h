#pragma once

// The plug-in's editor opened in a window and closed again, several times, while audio runs on
// another thread. Needs the message thread (the caller's) and a display; without a display it
// is skipped with a line that says so.
#include "tools/validate/PluginChecks.h"

namespace torvik::validate {

// Empty when a display can be opened; else why not.
std::string displayProblem();

CheckResult checkEditorWhileRunning(const PluginUnderTest& plugin, const Coverage& coverage);

} // namespace torvik::validate
