// torvik-validate: checks model folders, saved states or program files, and plug-in binaries
// before a host or the renderer meets them.
//   torvik-validate PATH...   (a folder is a model folder, a file a saved state or "qix" document,
//                              a .vst3 or .lv2 bundle or a VST 2.4 .so a plug-in to run)
// Prints one line for each file or check; exits 0 when everything can be used and every check
// passed, 1 when anything cannot or failed, 2 on a usage error.
#include "tools/common/CommandLine.h"
#include "tools/validate/PluginPath.h"
#include "tools/validate/PluginValidation.h"
#include "tools/validate/Validation.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace torvik;

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    validate::PluginOptions plugin;
    bool noEditor = false;
    CLI::App app{"Checks model folders (every file loaded into its block), saved states or \"qix\" program "
                 "documents (a file), and plug-in binaries (a .vst3 or .lv2 bundle, a VST 2.4 .so): each loaded "
                 "through a host and run through block sizes, rates, factors, parameter, program and state "
                 "changes, the real-time rules and its editor. Exit status: 0 all usable and passed, 1 something "
                 "is not, 2 usage.",
                 "torvik-validate"};
    tools::addVersionFlag(app);
    app.add_option("PATH", paths, "model folders, program files and plug-in binaries")->required();
    app.add_flag("--thorough", plugin.thorough,
                 "plug-ins: every block size prepared on its own, the stereo bus in mono mode too, longer races");
    app.add_option("--rates", plugin.rates, "plug-ins: the host rates to run (default 22050 to 192000)")
        ->delimiter(',')
        ->check(CLI::Range(8000.0, 768000.0));
    app.add_option("--seconds", plugin.seconds, "plug-ins: how long each race with the audio thread runs")
        ->check(CLI::Range(0.1, 600.0));
    app.add_flag("--no-editor", noEditor, "plug-ins: leave the editor closed");
    app.add_option("--expect-failure", plugin.expectedFailures,
                   "plug-ins: a check (by its name) known to fail: its failure is reported as known, its passing "
                   "fails the run")
        ->allow_extra_args(false);
    if (const auto status = tools::parseCommandLine(app, argc, argv)) return *status;
    plugin.editor = !noEditor;

    int refused = 0, checked = 0;
    auto report = [&](const Finding& f) {
        ++checked;
        if (f.problem.empty()) {
            std::printf("ok       %s\n", f.subject.c_str());
        } else {
            ++refused;
            std::printf("REFUSED  %s: %s\n", f.subject.c_str(), f.problem.c_str());
        }
    };
    int plugins = 0, failedPlugins = 0;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (validate::pluginFormatOf(path) != validate::PluginFormatKind::none) {
            ++plugins;
            if (!validate::validatePlugin(path, plugin, stdout)) ++failedPlugins;
        } else if (std::filesystem::is_directory(path, ec)) {
            for (const Finding& f : validateModelFolder(path)) report(f);
            for (const std::string& line : coverageOf(path)) std::printf("         %s\n", line.c_str());
        } else {
            report(validateProgramFile(path));
        }
    }
    if (checked > 0 || plugins == 0) std::printf("%d checked, %d refused\n", checked, refused);
    if (plugins > 0) std::printf("%d plug-ins validated, %d failed\n", plugins, failedPlugins);
    return refused == 0 && failedPlugins == 0 ? 0 : 1;
}
