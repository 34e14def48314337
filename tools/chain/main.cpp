// torvik-chain: runs raw float64 volts through one channel of the preamp's four blocks.
#include "model/ChainFiles.h"
#include "model/ExactChain.h"
#include "model/ModelChain.h"
#include "model/ModelFileNames.h"
#include "tools/chain/ChainOptions.h"
#include "tools/common/CommandLine.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace torvik;

namespace {

// The model folder beside this executable.
std::string defaultModelFolder() {
    char path[PATH_MAX];
    // readlink does not end the text with a null, so its byte count n bounds the string; on
    // failure the folder comes back empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? modelFolderFor(std::string(path, std::size_t(n))) : std::string();
}

int fail(const std::string& message) {
    // Prints the message and returns 1, which callers pass on as the exit status.
    std::fprintf(stderr, "torvik-chain: %s\n", message.c_str());
    return 1;
}

std::string loadNetworkChain(ModelChain& chain, const ChainOptions& o) {
    const std::string dir = o.modelFolder.empty() ? defaultModelFolder() : o.modelFolder;
    // The network chain is loaded for the running rate, the gain step and the combined tone index;
    // an empty result means it loaded.
    return loadChainAtRate(chain, dir, o.tubes, o.rate, o.gain, TonePots::index(o.treble, o.bass, o.middle));
}

template <class Process>
int run(Process&& process, double rate) {
    // The 4096 doubles serve as both the read buffer and the output: each sample is overwritten by
    // its result before the block is written.
    std::vector<double> buffer(4096);
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    const size_t capacity = buffer.size() * sizeof(double);
    double peak = 0.0, sumSquares = 0.0;
    long samples = 0;
    const auto start = std::chrono::steady_clock::now();
    size_t held = 0, got = 0; // bytes in the buffer; a sample may arrive in two reads
    // Each read fills only the room left after any bytes held over from the last read.
    while ((got = std::fread(bytes + held, 1, capacity - held, stdin)) > 0) {
        held += got;
        // Only whole samples are processed: with 4100 bytes held, 512 samples (4096 bytes) go
        // through and 4 bytes stay.
        const size_t whole = held / sizeof(double);
        for (size_t k = 0; k < whole; ++k) {
            const double y = process(buffer[k]);
            buffer[k] = y;
            peak = std::max(peak, std::abs(y));
            sumSquares += y * y;
        }
        samples += static_cast<long>(whole);
        if (std::fwrite(buffer.data(), sizeof(double), whole, stdout) != whole) return fail("cannot write output");
        held -= whole * sizeof(double);
        // The leftover part of a sample is moved to the front so the next read can complete it.
        std::memmove(bytes, bytes + whole * sizeof(double), held);
    }
    // At end of input, any bytes still held belong to an unfinished sample and make the run fail.
    if (held > 0)
        return fail("the input ends with " + std::to_string(held) + " bytes that are not a whole float64 sample");
    // A read error is told apart from a plain end of input only here, after the loop.
    if (std::ferror(stdin)) return fail("cannot read input");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The real-time factor is audio seconds over wall seconds: 48000 samples at 48000 Hz done in
    // 0.5 s gives 2.0x.
    const double audio = samples / rate;
    std::fprintf(stderr, "torvik-chain: %ld samples, peak %.3f V, RMS %.3f V, %.1fx real time\n", samples, peak,
                 samples ? std::sqrt(sumSquares / samples) : 0.0, seconds > 0 ? audio / seconds : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ChainOptions options;
    // argv + 1 drops the program name, which the parser must not see.
    const std::string problem = parseChainOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    // A status comes back when the program should exit at once; the help text is built only when
    // --help was given.
    if (const auto status = tools::answerParse("torvik-chain", problem, options.help, options.version,
                                               options.help ? chainHelp() : std::string()))
        return *status;
    const unsigned tone = TonePots::index(options.treble, options.bass, options.middle);

    if (options.engine == ChainEngine::Exact) {
        auto chain = std::make_unique<ExactChain>();
        chain->setTubeFamily(options.tubes);
        chain->setSampleRate(options.rate);
        chain->setGainPosition(options.gain);
        chain->setTonePosition(tone);
        // The chain's resting point is solved first; unless it converges, no samples are run.
        if (!chain->rest().converged) return fail("the resting point of the chain did not converge");
        const int rc = run([&](double v) { return chain->processSample(v); }, options.rate);
        // Solves that failed are reported after the run, but they do not change the exit status.
        const NewtonStats s = chain->stats();
        if (s.failures > 0)
            std::fprintf(stderr, "torvik-chain: %ld of %ld solves did not converge (worst residual %.2e)\n", s.failures,
                         s.solves, s.worstResidual);
        return rc;
    }

    auto chain = std::make_unique<ModelChain>();
    const std::string loadProblem = loadNetworkChain(*chain, options);
    if (!loadProblem.empty()) return fail(loadProblem);
    return run([&](double v) { return chain->processSample(v); }, options.rate);
}
