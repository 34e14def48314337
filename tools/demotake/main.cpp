// torvik-demotake: writes the demo input, a synthetic DI guitar take (plucked single notes
// and strummed chords) as a mono WAV.
#include "tools/common/CommandLine.h"
#include "tools/common/GuitarSignal.h"
#include "tools/common/MonoWav.h"

#include <cstdio>
#include <string>

using namespace torvik;

// Parses the options into the take settings, synthesises the take and writes it. The exit status
// comes from parsing for --help, --version or a usage error, is 1 when the file cannot be written,
// and is 0 otherwise.
int main(int argc, char** argv) {
    GuitarSignalOptions o;
    o.seconds = 8.0;
    o.peak = 0.5; // a DI signal around −6 dBFS
    int bits = 24;
    std::string out;
    CLI::App app{
        "Writes the demo input, a synthetic DI guitar take (plucked notes and strummed chords), as a mono WAV.",
        "torvik-demotake"};
    tools::addVersionFlag(app);
    app.add_option("OUT", out, "the WAV file to write")->required();
    // capture_default_str records the current value for --help, so the defaults must be assigned
    // before this call.
    app.add_option("--seconds", o.seconds, "length")->capture_default_str()->check(CLI::Range(0.1, 600.0));
    app.add_option("--rate", o.sampleRate, "sample rate in Hz")
        ->capture_default_str()
        ->check(CLI::Range(8000.0, 384000.0));
    // Only 16, 24 and 32 are accepted; 32 is written as floating point.
    app.add_option("--bits", bits, "bits per sample")->capture_default_str()->check(CLI::IsMember({16, 24, 32}));
    app.add_option("--seed", o.seed, "the take's random seed")->capture_default_str();
    if (const auto status = tools::parseCommandLine(app, argc, argv)) return *status;

    const std::vector<double> take = makeGuitarSignal(o);
    if (!tools::writeMonoWav(out, take, o.sampleRate, bits)) {
        std::fprintf(stderr, "torvik-demotake: cannot write %s\n", out.c_str());
        return tools::kWorkFailed;
    }
    // The summary goes to standard error, so standard output stays empty.
    std::fprintf(stderr, "%s: %.1f s of DI guitar, %.0f Hz, %d-bit\n", out.c_str(), o.seconds, o.sampleRate, bits);
    return 0;
}
