#pragma once

#include "torvik/Version.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace torvik::tools {

// The conventions every tool shares: --help prints the usage on standard output, --version the
// project's version, both exit 0; a usage error (unknown option, missing or bad value) is one
// message on standard error and exit status 2. Failed work is the tool's own exit status 1.
inline std::string versionLine(const std::string& tool) { return tool + " (TORVIK Preamp) " + kVersionText; }

inline void addVersionFlag(CLI::App& app) { app.set_version_flag("--version", versionLine(app.get_name())); }

// Parses the command line: nothing when the tool should go on, else the status to exit with.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
}

// For tools whose option parsing is a tested function of its own: parses `args` (the program name
// left out) and says whether --help or --version was asked for; a usage error is its one-line
// reason in `problem`.
struct ParseOutcome {
    std::string problem;
    bool help = false;
    bool version = false;
};

inline ParseOutcome parseArguments(CLI::App& app, const std::vector<std::string>& args) {
    ParseOutcome outcome;
    std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes them last first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        outcome.help = true;
    } catch (const CLI::CallForVersion&) {
        outcome.version = true;
    } catch (const CLI::ParseError& e) {
        outcome.problem = e.what();
    }
    return outcome;
}

// What such a tool's main does with the outcome: nothing to go on, or the status to exit with
// after printing the problem, the help text or the version.
inline std::optional<int> answerParse(const std::string& tool, const std::string& problem, bool help, bool version,
                                      const std::string& helpText) {
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", tool.c_str(), problem.c_str());
        return 2;
    }
    if (help) std::fputs(helpText.c_str(), stdout);
    if (version) std::printf("%s\n", versionLine(tool).c_str());
    if (help || version) return 0;
    return std::nullopt;
}

constexpr int kUsageError = 2;
constexpr int kWorkFailed = 1;

} // namespace torvik::tools
