// torvik-cabinet: writes the guitar cabinet's impulse response (a closed-back 2x12, see
// CabinetModel.h) as a mono WAV, for torvik-render --ir or any convolution host.
#include "tools/common/CabinetModel.h"
#include "tools/common/CommandLine.h"
#include "tools/common/MonoWav.h"

#include <cstdio>
#include <string>

using namespace torvik;

int main(int argc, char** argv) {
    double rate = 48000.0;
    int bits = 32;
    std::string out;
    CLI::App app{"Writes the project's guitar cabinet (a closed-back 2x12 modelled by filters) as a mono impulse "
                 "response WAV, 40 ms long, scaled to unit energy.",
                 "torvik-cabinet"};
    tools::addVersionFlag(app);
    app.add_option("OUT", out, "the WAV file to write")->required();
    // Rates run from 8 kHz to 384 kHz, and cabinetLength derives the response length from the
    // rate.
    app.add_option("--rate", rate, "sample rate in Hz")->capture_default_str()->check(CLI::Range(8000.0, 384000.0));
    // Only 24-bit integer or 32-bit float samples are offered.
    app.add_option("--bits", bits, "bits per sample (32: floating point)")
        ->capture_default_str()
        ->check(CLI::IsMember({24, 32}));
    // A status comes back when the program should stop at once, after help, version or a bad
    // argument, and that status becomes the exit code.
    if (const auto status = tools::parseCommandLine(app, argc, argv)) return *status;

    const std::vector<double> response = cabinetImpulseResponse(rate, cabinetLength(rate));
    // A write failure exits with kWorkFailed instead of 0.
    if (!tools::writeMonoWav(out, response, rate, bits)) {
        std::fprintf(stderr, "torvik-cabinet: cannot write %s\n", out.c_str());
        return tools::kWorkFailed;
    }
    return 0;
}
