/*
 * Builds torvik-chain's command line in two passes: numeric options are written straight into
 * ChainOptions, while tone, tube family and engine are first caught as text in ChainTexts. apply
 * turns that text into options once parsing succeeds. describe sets up the same options for both
 * parseChainOptions and chainHelp, so the help text lists exactly what is parsed. A failed check,
 * --help or --version ends parsing before apply runs, which leaves the tone, tubes and engine
 * fields as the caller passed them.
 */
#include "tools/chain/ChainOptions.h"

#include "tools/common/CommandLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torvik {
namespace {

// "T,B,M": three tone steps of 0 to 14.
std::string parseTone(const std::string& text, ChainOptions& out) {
    unsigned steps[3];
    char tail = 0;
    // The trailing %c reads anything after the third number, so "7,7,7x" gives 4 and is refused.
    // %2u takes at most two digits, so "100,7,7" stops before its comma. A negative such as "-1"
    // is read by %u as a huge value and fails the 14 bound.
    if (std::sscanf(text.c_str(), "%2u,%2u,%2u%c", &steps[0], &steps[1], &steps[2], &tail) != 3 ||
        std::count(text.begin(), text.end(), ',') != 2 || steps[0] > 14 || steps[1] > 14 || steps[2] > 14)
        return "--tone must be T,B,M with whole numbers from 0 to 14";
    out.treble = steps[0], out.bass = steps[1], out.middle = steps[2];
    return {};
}

// The values given as text, turned into options once parsed.
struct ChainTexts {
    // These defaults match ChainOptions' own: tone steps 7,7,7, fresh tubes and the exact engine.
    std::string tone = "7,7,7", tubes = "fresh", engine = "exact";
};

std::string apply(const ChainTexts& texts, ChainOptions& out) {
    // IsMember has already limited the texts, so the else branches only ever receive "fresh" and
    // "exact".
    out.tubes = texts.tubes == "aged" ? TubeFamily::Aged : TubeFamily::Fresh;
    out.engine = texts.engine == "network" ? ChainEngine::Network : ChainEngine::Exact;
    return parseTone(texts.tone, out);
}

void describe(CLI::App& app, ChainOptions& out, ChainTexts& texts) {
    tools::addVersionFlag(app);
    app.footer("Reads little-endian float64 volts at the preamp input from standard input and writes the tone "
               "stack's output volts, one float64 per input sample, to standard output. The network engine reads "
               "its model files from DIR, by default the folder beside this program named after it with \".dat\" "
               "appended.");
    // Block 3's files and the resting points are made for whole rates.
    app.add_option("--rate", out.rate, "running rate in Hz, a whole number")
        ->capture_default_str()
        ->check(CLI::Range(1000.0, 4e6))
        ->check(CLI::Validator(
            [](std::string& text) {
                // The range check runs first, so stod always gets a number here; 44100.5 is
                // refused and 44100 is kept.
                const double v = std::stod(text);
                return v == std::floor(v) ? std::string() : "--rate must be a whole number of hertz";
            },
            "WHOLE"));
    // Gain steps run from 0 to 16, seventeen in all.
    app.add_option("--gain", out.gain, "gain step")->capture_default_str()->check(CLI::Range(0u, 16u));
    app.add_option("--tone", texts.tone, "treble, bass and middle steps, 0 to 14 each")->capture_default_str();
    app.add_option("--tubes", texts.tubes, "tube family")
        ->capture_default_str()
        ->check(CLI::IsMember({"fresh", "aged"}));
    app.add_option("--engine", texts.engine, "exact (Newton) or network")
        ->capture_default_str()
        ->check(CLI::IsMember({"exact", "network"}));
    // Left empty, main looks for the folder beside the program.
    app.add_option("--models", out.modelFolder, "the network engine's model folder");
}

} // namespace

std::string parseChainOptions(const std::vector<std::string>& args, ChainOptions& out) {
    CLI::App app{"Runs raw float64 volts through one channel of the preamp's four blocks.", "torvik-chain"};
    ChainTexts texts;
    describe(app, out, texts);
    const tools::ParseOutcome outcome = tools::parseArguments(app, args);
    out.help = outcome.help;
    out.version = outcome.version;
    // Help and version skip apply, so the tone text is never checked when either is asked for.
    if (!outcome.problem.empty() || out.help || out.version) return outcome.problem;
    return apply(texts, out);
}

std::string chainHelp() {
    CLI::App app{"Runs raw float64 volts through one channel of the preamp's four blocks.", "torvik-chain"};
    // The options are bound to throwaway values; only the generated text is kept.
    ChainOptions ignored;
    ChainTexts texts;
    describe(app, ignored, texts);
    return app.help();
}

} // namespace torvik
