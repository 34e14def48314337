/*
 * Validates one plug-in binary. It classifies and loads the binary, then prints either the load
 * problem or a header. It sets the checks' coverage from the options and runs the processing
 * checks and, if enabled, the editor check, printing one line per result. Each expected failure is
 * matched by check name and consumed once. A name still unmatched at the end fails the run.
 */
#include "tools/validate/PluginValidation.h"

#include "tools/validate/EditorCheck.h"
#include "tools/validate/PluginChecks.h"
#include "tools/validate/PluginLoader.h"

#include <algorithm>

namespace torvik::validate {

bool pluginHostingBuiltIn() { return true; }

bool validatePlugin(const std::string& path, const PluginOptions& options, std::FILE* out) {
    // Declared before the loader, so it is destroyed after it: the loader's formats and instances
    // are torn down while the framework is still initialised.
    const juce::ScopedJuceInitialiser_GUI framework; // this thread is the hosts' message thread
    const PluginFormatKind kind = pluginFormatOf(path);
    const std::string format = formatName(kind);
    PluginLoader loader(path, kind);
    if (!loader.problem().empty()) {
        std::fprintf(out, "FAIL     %s %s: %s\n", format.c_str(), path.c_str(), loader.problem().c_str());
        return false;
    }
    std::fprintf(out, "plug-in  %s %s\n", format.c_str(), loader.binary().c_str());
    std::fflush(out);

    Coverage coverage;
    coverage.eachBlockSizeAlone = options.thorough;
    coverage.everyChannelMode = options.thorough;
    // An explicit positive duration wins. Otherwise thorough gives 5.0 and the default gives 1.5;
    // for example, seconds 0 with thorough gives 5.0.
    coverage.secondsWhileRunning = options.seconds > 0 ? options.seconds : options.thorough ? 5.0 : 1.5;
    if (!options.rates.empty()) coverage.rates = options.rates;

    bool allPassed = true;
    std::vector<std::string> expectedNotSeen = options.expectedFailures;
    auto print = [&](const CheckResult& r) {
        // Erasing the match means a name listed once covers only the first result with that name;
        // a second result with the same name prints its plain verdict.
        const auto expected = std::find(expectedNotSeen.begin(), expectedNotSeen.end(), r.name);
        const bool expectedToFail = expected != expectedNotSeen.end();
        if (expectedToFail) expectedNotSeen.erase(expected);
        std::string verdict = r.verdict == Verdict::pass   ? "pass    "
                              : r.verdict == Verdict::fail ? "FAIL    "
                                                           : "skipped ";
        std::string detail = r.detail;
        if (expectedToFail && r.verdict == Verdict::fail) {
            verdict = "known   ";
        } else if (expectedToFail && r.verdict == Verdict::pass) {
            verdict = "FAIL    ";
            detail += " (passes now, though expected to fail: take it out of --expect-failure)";
        }
        // Only a FAIL line fails the run. A known failure or a skipped check does not, while an
        // expected failure that passed has already been turned into FAIL.
        if (verdict == "FAIL    ") allPassed = false;
        std::fprintf(out, "%s %s %s: %s\n", verdict.c_str(), format.c_str(), r.name.c_str(), detail.c_str());
        std::fflush(out);
    };
    const PluginUnderTest plugin = loader.pluginUnderTest();
    runProcessingChecks(plugin, coverage, print);
    if (options.editor) print(checkEditorWhileRunning(plugin, coverage));
    for (const std::string& name : expectedNotSeen) {
        std::fprintf(out, "FAIL     %s --expect-failure \"%s\": no check of that name ran\n", format.c_str(),
                     name.c_str());
        allPassed = false;
    }
    return allPassed;
}

} // namespace torvik::validate
