// torvik-render: re-amps recordings through the preamp, offline: one input into one output, or
// several inputs into a folder (--out-dir). `--help` lists every option.
#include "tools/common/CommandLine.h"
#include "tools/render/Render.h"
#include "tools/render/StandardStreams.h"
#include "tools/render/TerminationCleanup.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

using namespace torvik;

namespace {

// Renders one file with a progress bar on a terminal; false after printing why it failed.
bool renderOne(const RenderOptions& options, const std::string& label, const std::string& shownName) {
    // The bar is drawn only when stderr is a terminal, so logs that capture stderr get only the
    // notes and the summary.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    int shown = -1;
    auto progress = [&](double fraction) {
        const int percent = static_cast<int>(fraction * 100.0);
        // Redraws only when the whole percentage changes, so there are at most 101 redraws.
        if (!terminal || percent == shown) return;
        shown = percent;
        // The bar is 30 cells wide. At 50%, filled is 15, so "%.*s" prints 15 '#' characters from
        // the 30-character string, followed by 15 spaces.
        const int filled = percent * 30 / 100;
        std::fprintf(stderr, "\r%s%s [%.*s%*s] %3d%%", label.c_str(), shownName.c_str(), filled,
                     "##############################", 30 - filled, "", percent);
        std::fflush(stderr);
    };

    RenderSummary s;
    std::string error;
    const bool ok = renderFile(options, s, error, progress);
    // The newline is written only if a bar was drawn, which ends the line the carriage returns
    // kept rewriting.
    if (terminal && shown >= 0) std::fputc('\n', stderr);
    for (const std::string& note : s.notes) std::fprintf(stderr, "torvik-render: %s\n", note.c_str());
    if (!ok) {
        std::fprintf(stderr, "torvik-render: %s\n", error.c_str());
        return false;
    }
    std::fprintf(stderr, "%s%s: %.2f s, %d ch, %.0f Hz: peak %.1f dBFS, RMS %.1f dBFS, %.1fx real time\n",
                 label.c_str(), shownName.c_str(), s.seconds, s.channels, s.sampleRate, s.peakDb, s.rmsDb,
                 s.elapsed > 0.0 ? s.seconds / s.elapsed : 0.0);
    return true;
}

// One input into one output, either of which may be standard input or output ("-").
int renderSingle(RenderOptions options) {
    // Both objects live until this function returns, so the temporary input copy and output folder
    // exist through the render and copyOut.
    StandardInputFile in;
    StandardOutputFile out;
    std::string problem;
    // The output step runs only if the input step succeeded, so a failed copyIn is reported once.
    if (options.input == "-" && (problem = in.copyIn()).empty()) options.input = in.path();
    if (problem.empty() && options.output == "-" && (problem = out.prepare()).empty()) options.output = out.path();
    if (!problem.empty()) {
        std::fprintf(stderr, "torvik-render: %s\n", problem.c_str());
        return tools::kWorkFailed;
    }
    // When output was "-", its path was replaced with the temporary file, which is shown here by
    // the name "standard output".
    const std::string shownName = options.output == out.path() ? "standard output" : options.output;
    if (!renderOne(options, "", shownName)) return tools::kWorkFailed;
    if (!out.path().empty() && !(problem = out.copyOut()).empty()) {
        std::fprintf(stderr, "torvik-render: %s\n", problem.c_str());
        return tools::kWorkFailed;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The handlers are installed before any file is written, so an interrupt during any render can
    // remove its pending output.
    installTerminationCleanup();
    RenderOptions options;
    const std::string problem = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (const auto status = tools::answerParse("torvik-render", problem, options.help, options.version,
                                               options.help ? renderHelp() : std::string()))
        return *status;
    if (options.outDir.empty()) return renderSingle(options);

    std::error_code ec;
    // An existing folder is used as it is. Otherwise the whole path is created.
    if (!std::filesystem::is_directory(options.outDir, ec) &&
        !std::filesystem::create_directories(options.outDir, ec)) {
        std::fprintf(stderr, "torvik-render: cannot make the folder %s: %s\n", options.outDir.c_str(),
                     ec.message().c_str());
        return tools::kWorkFailed;
    }
    const std::size_t count = options.batchInputs.size();
    std::size_t failed = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::string label = "[" + std::to_string(k + 1) + "/" + std::to_string(count) + "] ";
        const RenderOptions item = batchItem(options, options.batchInputs[k]);
        // A failed file is counted and the batch goes on to the next input.
        failed += !renderOne(item, label, item.output);
    }
    std::fprintf(stderr, "torvik-render: %zu of %zu files rendered into %s%s\n", count - failed, count,
                 options.outDir.c_str(), failed ? "" : ", none failed");
    return failed == 0 ? 0 : tools::kWorkFailed;
}
