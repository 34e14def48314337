// torvik-fidelity: error-to-signal ratio of the network chain of a model folder against the exact
// chain, over rates, gains, tones and drive levels. Prints a table and the median; exits 1 when a
// cell misses its target (by default -40 dB at 44.1/48 kHz without oversampling, -35 dB elsewhere)
// or the median misses --median-target, 2 on bad usage.
#include "tools/common/CommandLine.h"
#include "tools/modelbuilder/Fidelity.h"
#include "tools/modelbuilder/Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace torvik;
using namespace torvik::builder;

namespace {

// "1234", "2", "14": the blocks named (bit k - 1 for block k).
std::string blockMask(const std::string& text, unsigned& mask) {
    // Each digit k sets bit k - 1: "14" gives 0x1 | 0x8 = 0x9, and a repeated digit sets the same
    // bit again. The mask is cleared first, so each call starts from nothing. Any other character
    // is an error. An empty string returns 0, which is also refused.
    mask = 0;
    for (char c : text) {
        if (c < '1' || c > '4') return "blocks are named by the digits 1 to 4";
        mask |= 1u << (c - '1');
    }
    return mask ? std::string() : "name at least one block";
}

} // namespace

int main(int argc, char** argv) {
    std::string folder, family = "fresh", blocks = "1234";
    bool quick = false;
    // 0xF is the mask that "1234" gives, so the default text and the default mask agree.
    unsigned mask = 0xF;
    int after = 4;
    std::vector<double> rates;
    // With an infinite median target, every median passes and no target note is printed.
    double mainTarget = -40.0, otherTarget = -35.0, medianTarget = INFINITY;
    CLI::App app{"Error-to-signal ratio of a model folder's network chain against the exact chain, over rates, "
                 "gains, tones and drive levels. Exits 1 when a cell or the median misses its target.",
                 "torvik-fidelity"};
    tools::addVersionFlag(app);
    app.add_option("--models", folder, "the model folder")->required()->check(CLI::ExistingDirectory);
    app.add_option("--family", family, "tube family")->capture_default_str()->check(CLI::IsMember({"fresh", "aged"}));
    app.add_flag("--quick", quick, "fewer, shorter cases (for the quick model set)");
    app.add_option("--rates", rates, "further running rates to measure (gain 8, noon tones)")
        ->delimiter(',')
        ->check(CLI::Range(1000.0, 1e7));
    app.add_option("--network-blocks", blocks, "blocks run by their networks, the others solved exactly")
        ->capture_default_str()
        ->check(CLI::Validator([&mask](std::string& text) { return blockMask(text, mask); }, "DIGITS 1-4"));
    app.add_option("--compare-after", after, "compare this block's output instead of the preamp's")
        ->capture_default_str()
        ->check(CLI::Range(1, 4));
    app.add_option("--target", mainTarget, "dB every 44.1 / 48 kHz cell must reach")->capture_default_str();
    app.add_option("--other-target", otherTarget, "dB every other rate must reach")->capture_default_str();
    app.add_option("--median-target", medianTarget, "dB the median must reach (none by default)");
    if (const auto status = tools::parseCommandLine(app, argc, argv)) return *status;
    // IsMember allows only "fresh" or "aged", so anything other than "aged" here is "fresh".
    const TubeFamily f = family == "aged" ? TubeFamily::Aged : TubeFamily::Fresh;

    std::vector<FidelityCase> cases;
    const double mainRates[] = {44100.0, 48000.0};
    const unsigned tones[][3] = {{0, 0, 0}, {7, 7, 7}, {14, 14, 14}};
    // The full grid is 2 rates × 3 gains × 3 tones × 3 peaks = 54 cells of 1 s. With --quick, only
    // noon tones and peaks 0.5 and 1.5 remain, giving 2 × 3 × 1 × 2 = 12 cells of 0.5 s.
    for (double rate : mainRates)
        for (unsigned gain : {0u, 8u, 16u})
            for (const auto& t : tones)
                for (double peak : {0.1, 0.5, 1.5}) {
                    if (quick && (t[0] != 7 || peak == 0.1)) continue;
                    cases.push_back({rate, gain, t[0], t[1], t[2], peak, quick ? 0.5 : 1.0});
                }
    // Each extra rate adds one cell. Above 200 kHz the cell runs 0.1 s, otherwise 0.3 s. For
    // example, 384 kHz × 0.1 s = 38400 samples and 96 kHz × 0.3 s = 28800.
    for (double rate : rates) cases.push_back({rate, 8, 7, 7, 7, 0.5, rate > 200000 ? 0.1 : 0.3});
    // The comma operator sets both fields for every case.
    for (FidelityCase& c : cases) c.networkBlocks = mask, c.compareAfterBlock = after;

    std::vector<FidelityResult> results(cases.size());
    // Each index writes only its own slot of results, so the table comes out in case order however
    // the work is split.
    parallelFor(int(cases.size()), 2, [&](int k) { results[k] = measureFidelity(folder, f, cases[k]); });

    int misses = 0;
    std::printf("%9s %4s %8s %5s %9s %s\n", "rate", "gain", "tone", "peak", "ESR dB", "target");
    for (const FidelityResult& r : results) {
        const FidelityCase& c = r.settings;
        // The test is an exact comparison, so a 44100 or 48000 given through --rates is also held
        // to the main target.
        const bool main = c.rate == 44100.0 || c.rate == 48000.0;
        const double target = main ? mainTarget : otherTarget;
        // A lower ESR is better. A chain that failed to load reports +inf and so always misses.
        const bool ok = r.errorToSignalDb <= target;
        misses += !ok;
        std::printf("%9.0f %4u %2u,%2u,%2u %5.2f %9.1f %s%s\n", c.rate, c.gain, c.treble, c.bass, c.middle, c.peak,
                    r.errorToSignalDb, ok ? "ok" : "MISS", r.problem.empty() ? "" : ("  " + r.problem).c_str());
    }
    std::printf("%d of %zu cells miss their target\n", misses, results.size());
    std::vector<double> all;
    for (const FidelityResult& r : results) all.push_back(r.errorToSignalDb);
    std::sort(all.begin(), all.end());
    const std::size_t n = all.size();
    // For an even count the median is the mean of the middle two: sorted {-50, -45, -42, -30}
    // gives 0.5 × (-45 + -42) = -43.5. With no cells the median is +inf.
    const double median = n == 0 ? INFINITY : (n % 2 ? all[n / 2] : 0.5 * (all[n / 2 - 1] + all[n / 2]));
    const bool medianOk = median <= medianTarget;
    std::printf("median %.1f dB%s\n", median,
                std::isfinite(medianTarget) ? (medianOk ? " (target met)" : " (MISSES its target)") : "");
    // The exit status is 1 when any cell misses or the median misses; otherwise it is 0.
    return misses || !medianOk ? 1 : 0;
}
