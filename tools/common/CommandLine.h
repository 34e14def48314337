#pragma once

#include "torvik/Version.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace torvik::tools {

// The conventions every tool shares: --help prints the usage on standard output, --version the
// project's version, both exit 0; a usage error (unknown option, missing or bad value) is one
// message on standard error and exit status 2. Failed work is the tool's own exit status 1.
inline void addVersionFlag(CLI::App& app) {
    app.set_version_flag("--version", std::string(app.get_name()) + " (TORVIK Preamp) " + kVersionText);
}

// Parses the command line: nothing when the tool should go on, else the status to exit with.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
}

constexpr int kUsageError = 2;
constexpr int kWorkFailed = 1;

} // namespace torvik::tools
