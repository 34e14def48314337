// torvik-tubecurve: input/output level curve of the preamp (exact engine) for both tube families,
// as a table for plotting: input peak (V), then output RMS (V) for fresh and for aged tubes.
#include "model/ExactChain.h"
#include "tools/common/CommandLine.h"

#include <cmath>
#include <cstdio>
#include <memory>

using namespace torvik;

namespace {

// A fresh chain is built for each call, so no state carries from one level or tube family to the
// next.
double outputRms(TubeFamily family, unsigned gain, double freq, double peak) {
    const double fs = 44100.0;
    auto chain = std::make_unique<ExactChain>();
    chain->setTubeFamily(family);
    chain->setGainPosition(gain);
    chain->setTonePosition(TonePots::index(7, 7, 7));
    chain->rest();
    // The first 0.1 s (4410 samples) lets the chain settle and is discarded. The RMS is taken over
    // the following 4410 samples.
    const int settle = int(0.1 * fs), measure = int(0.1 * fs);
    double sum = 0.0;
    for (int n = 0; n < settle + measure; ++n) {
        const double y = chain->processSample(peak * std::sin(2.0 * M_PI * freq * n / fs));
        // Only samples after the settle interval go into the sum that becomes the RMS.
        if (n >= settle) sum += y * y;
    }
    return std::sqrt(sum / measure);
}

} // namespace

int main(int argc, char** argv) {
    unsigned gain = 8;
    double freq = 440.0;
    CLI::App app{"Input/output level curve of the preamp (exact engine), fresh and aged tubes, as a table.",
                 "torvik-tubecurve"};
    tools::addVersionFlag(app);
    app.add_option("--gain", gain, "gain position")->capture_default_str()->check(CLI::Range(0u, 16u));
    app.add_option("--freq", freq, "test tone in Hz")->capture_default_str()->check(CLI::Range(1.0, 20000.0));
    if (const auto status = tools::parseCommandLine(app, argc, argv)) return *status;
    std::printf("# input_peak_V fresh_output_rms_V aged_output_rms_V (gain %u, %.0f Hz, tone 7/7/7)\n", gain, freq);
    // This sweeps -50 to +10 dB in 2 dB steps, which gives 31 rows. For example, -20 dB gives a
    // peak of 0.1 V.
    for (double db = -50.0; db <= 10.0; db += 2.0) {
        const double peak = std::pow(10.0, db / 20.0);
        std::printf("%.6g %.6g %.6g\n", peak, outputRms(TubeFamily::Fresh, gain, freq, peak),
                    outputRms(TubeFamily::Aged, gain, freq, peak));
    }
    return 0;
}
