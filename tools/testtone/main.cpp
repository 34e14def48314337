// torvik-testtone: writes a sine as raw little-endian float64 samples to standard output.
#include "tools/common/CommandLine.h"

#include <cmath>
#include <cstdio>
#include <vector>

// The program computes the whole tone in memory and then writes it with a single fwrite.
int main(int argc, char** argv) {
    double freq = 110.0, amp = 0.5, seconds = 1.0, rate = 44100.0;
    CLI::App app{"Writes a sine as raw little-endian float64 samples (volts) to standard output.", "torvik-testtone"};
    torvik::tools::addVersionFlag(app);
    app.add_option("--freq", freq, "frequency in Hz")->capture_default_str()->check(CLI::Range(0.0, 1e6));
    app.add_option("--amp", amp, "peak in volts")->capture_default_str()->check(CLI::Range(-1e3, 1e3));
    app.add_option("--seconds", seconds, "length")->capture_default_str()->check(CLI::Range(0.0, 3600.0));
    app.add_option("--rate", rate, "sample rate in Hz")->capture_default_str()->check(CLI::Range(1.0, 1e7));
    if (const auto status = torvik::tools::parseCommandLine(app, argc, argv)) return *status;
    // The check runs before allocation. A billion doubles is 8 GB.
    if (seconds * rate > 1e9) {
        std::fprintf(stderr, "torvik-testtone: %.0f samples is more than a billion\n", seconds * rate);
        return torvik::tools::kUsageError;
    }

    // The sample count is rounded. For example, 1 s at 44100 Hz gives 44100 samples.
    const long n = std::lround(seconds * rate);
    std::vector<double> out(static_cast<size_t>(n));
    // Each sample's phase comes from its index k, not from a running sum, so rounding error does
    // not build up over long tones.
    for (long k = 0; k < n; ++k) out[k] = amp * std::sin(2.0 * M_PI * freq * k / rate);
    // The flush is checked too, because buffered data may fail to write only at that point.
    if (std::fwrite(out.data(), sizeof(double), out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::perror("torvik-testtone: writing standard output");
        return torvik::tools::kWorkFailed;
    }
    return 0;
}
