#pragma once

// torvik-validate on a plug-in binary: loads it and runs every check, one line each.
#include <cstdio>
#include <string>
#include <vector>

namespace torvik::validate {

struct PluginOptions {
    bool thorough = false;     // every block size prepared alone, every channel mode, longer races
    std::vector<double> rates; // host rates; empty: all the checks' rates
    double seconds = 0.0;      // of each race with the audio thread; 0: the mode's default
    bool editor = true;
    // Checks known to fail on this plug-in: their failure is printed as "known" and does not
    // fail the run, but their passing does (the expectation is then out of date).
    std::vector<std::string> expectedFailures;
};

// False when this build cannot host plug-ins (it was configured without the plug-in).
bool pluginHostingBuiltIn();

// Runs the checks on the plug-in at `path`, printing a line per check to `out`; true when none
// failed (a skipped check is no failure).
bool validatePlugin(const std::string& path, const PluginOptions& options, std::FILE* out);

} // namespace torvik::validate
