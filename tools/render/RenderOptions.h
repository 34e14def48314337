#pragma once

#include "model/TubeFamily.h"

#include <optional>
#include <string>
#include <vector>

namespace torvik {

// What a render writes: the format from the output's extension, and the bits per sample.
enum class OutputFormat { Wav, Flac, Aiff };

// torvik-render's command line. Knob values are held as host values 0..1, as a host would send
// them; the command line also takes them in the units on the knobs (see renderHelp()).
struct RenderOptions {
    std::string input, output;
    std::string programFile; // a saved state block or a "qix" document
    std::string modelFolder; // empty: the folder beside the executable
    std::optional<float> inputLevel, gain, treble, middle, bass, outputLevel;
    std::optional<int> oversampling; // 1, 2, 4, 8 or 16
    std::optional<TubeFamily> tubes;
    bool stereo = false;
    int blockSize = 512;
    OutputFormat format = OutputFormat::Wav;
    int bits = 32;               // 32 is floating point (WAV only); 16 and 24 are integers, dithered
    std::string impulseResponse; // a cabinet convolved with the output; empty: none
    double impulseResponseGainDb = 0.0;
    // Several inputs: each is rendered into outDir under its own name with the format's extension.
    std::vector<std::string> batchInputs;
    std::string outDir;
    bool help = false;
    bool version = false;
};

// Parses the arguments (without the program name). Returns an empty string on success, otherwise
// a one-line reason. --help and --version only set their flags.
std::string parseRenderOptions(const std::vector<std::string>& args, RenderOptions& out);

// The options for one input of a batch: the output in outDir, named after the input.
RenderOptions batchItem(const RenderOptions& batch, const std::string& input);

// The text --help prints.
std::string renderHelp();

const char* formatExtension(OutputFormat format);

} // namespace torvik
