/*
 * Parses torvik-render's command line into a RenderOptions in two passes. describe() binds each
 * option, either straight into RenderOptions fields or as raw text into a RenderTexts. apply()
 * then checks those texts and turns them into the option values, such as host values 0..1, the
 * output format and the default bit depth. parseRenderOptions runs the two passes in that order,
 * and renderHelp builds the same description only to print it. batchItem is the one place where a
 * batch input's output path is derived, and apply uses it so that it checks the same names the
 * renderer will write.
 */
#include "tools/render/RenderOptions.h"

#include "tools/common/CommandLine.h"
#include "tools/render/Cabinet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace torvik {

namespace {

namespace fs = std::filesystem;

// Accepts a number only if from_chars consumes the whole text and the value is finite, so "0.5x",
// "" and "inf" all fail.
bool parseNumber(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A pot: "0.75" is a host value, "12/16" a position of `steps` (gain 16, tone 14).
std::string parsePot(const std::string& name, const std::string& text, int steps, std::optional<float>& out) {
    // The slash form must match this control's own step count. For Gain, "12/16" matches the
    // suffix "/16", while "12/14" falls through to the plain-number branch and fails there.
    const std::string denominator = "/" + std::to_string(steps);
    double x = 0.0;
    if (endsWith(text, denominator)) {
        // The position must be a whole number from 0 to steps. For example, "12/16" gives 12 / 16
        // = 0.75, while "12.5/16" and "17/16" are rejected.
        if (!parseNumber(text.substr(0, text.size() - denominator.size()), x) || x < 0.0 || x > steps ||
            x != std::floor(x))
            return name + " takes a position from 0" + denominator + " to " + std::to_string(steps) + denominator +
                   ", not '" + text + "'";
        out = static_cast<float>(x / steps);
        return {};
    }
    // Without the slash suffix, the text must be a plain host value within [0, 1].
    if (!parseNumber(text, x) || x < 0.0 || x > 1.0)
        return name + " takes a value from 0 to 1 or a position N" + denominator + ", not '" + text + "'";
    out = static_cast<float>(x);
    return {};
}

// A level: "0.5" is a host value, "-3dB" the Input's gain in front of the chain (3 V per full
// scale at the top, 0 dB at one third) or the Output's step (-6.54 to +16 dB in 0.46 dB steps).
std::string parseLevel(const std::string& name, const std::string& text, bool isInput, std::optional<float>& out) {
    double x = 0.0;
    // The suffix test ignores case, so "dB", "DB" and "db" all qualify, and the two suffix
    // characters are dropped before the number is parsed.
    if (endsWith(lowerCase(text), "db")) {
        double db = 0.0;
        if (!parseNumber(text.substr(0, text.size() - 2), db))
            return name + " takes decibels like -3dB, not '" + text + "'";
        // For the Input, the top is 20·log10(3) ≈ 9.54 dB and the bottom is -60 dB. For the
        // Output, the range is -6.54 to +16 dB. The 1e-9 slack lets a rounded "+9.54" through.
        const double top = isInput ? 20.0 * std::log10(3.0) : 16.0, bottom = isInput ? -60.0 : -6.54;
        if (db > top + 1e-9 || db < bottom - 1e-9)
            return name + " in decibels runs from " + (isInput ? "-60" : "-6.54") + " to " +
                   (isInput ? "+9.54" : "+16") + " dB, not '" + text + "'";
        // The Input maps decibels to 10^(dB/20)/3, so 0 dB gives 1/3 and +9.54 dB gives 1. The
        // Output maps them to (dB + 6.54) / 22.54, so -6.54 gives 0, 16 gives 1 and 0 dB gives
        // about 0.29.
        x = isInput ? std::pow(10.0, db / 20.0) / 3.0 : (db + 6.54) / (0.46 * 49.0);
        // The clamp keeps values admitted by the slack, such as +9.54 dB, which maps just above 1,
        // inside 0..1.
        out = static_cast<float>(std::clamp(x, 0.0, 1.0));
        return {};
    }
    if (!parseNumber(text, x) || x < 0.0 || x > 1.0)
        return name + " takes a value from 0 to 1 or decibels like -3dB, not '" + text + "'";
    out = static_cast<float>(x);
    return {};
}

std::optional<OutputFormat> formatOf(const std::string& path) {
    // The extension is lowercased, so ".WAV" and ".Aiff" are recognised. A path with no extension,
    // or an unknown one, yields nullopt.
    const std::string ext = lowerCase(fs::path(path).extension().string());
    if (ext == ".wav") return OutputFormat::Wav;
    if (ext == ".flac") return OutputFormat::Flac;
    if (ext == ".aif" || ext == ".aiff") return OutputFormat::Aiff;
    return std::nullopt;
}

// The option values as given, before they are checked and turned into the options.
struct RenderTexts {
    // An empty string means the option was not given. apply() relies on this and leaves the
    // matching RenderOptions field unset.
    std::vector<std::string> files;
    std::string input, gain, treble, middle, bass, output, tubes, format, irGain;
    // Zero means not given, because the CLI checks accept only the listed non-zero values.
    int oversampling = 0, bits = 0;
    bool cabinet = false;
};

// Both parseRenderOptions and renderHelp call this, so the help text and the parser always
// describe the same options. Options without a unit form, such as --out-dir, --program and
// --block, are bound directly into `out`, so their struct defaults stand when they are absent.
void describe(CLI::App& app, RenderOptions& out, RenderTexts& t) {
    tools::addVersionFlag(app);
    app.add_option("FILES", t.files,
                   "IN OUT (\"-\": standard input or output, WAV), or with --out-dir one or more inputs")
        ->required();
    app.add_option("--out-dir", out.outDir, "render every input into this folder, named after the input");
    app.add_option("--format", t.format, "the format of a batch's outputs: wav, flac or aiff (default wav)")
        ->check(CLI::IsMember({"wav", "flac", "aiff"}));
    app.add_option("--bits", t.bits,
                   "bits per sample: 16 or 24 (dithered integers), 32 (floating point, WAV "
                   "only); default 32 for WAV, 24 for FLAC and AIFF")
        ->check(CLI::IsMember({16, 24, 32}));
    app.add_option("--program", out.programFile, "a saved state block or a program document to start from");
    app.add_option("--input", t.input, "Input level: 0..1, or the gain in front of the preamp in dB (-60 to +9.54)");
    app.add_option("--gain", t.gain, "Gain: 0..1, or a position N/16");
    app.add_option("--treble", t.treble, "Treble: 0..1, or a position N/14");
    app.add_option("--middle", t.middle, "Middle: 0..1, or a position N/14");
    app.add_option("--bass", t.bass, "Bass: 0..1, or a position N/14");
    app.add_option("--output", t.output, "Output level: 0..1, or dB (-6.54 to +16)");
    app.add_option("--oversampling", t.oversampling, "oversampling factor")->check(CLI::IsMember({1, 2, 4, 8, 16}));
    app.add_flag("--stereo", out.stereo, "process the channels apart (a mono input stays one channel)");
    app.add_option("--tubes", t.tubes, "tube set: fresh or aged")->check(CLI::IsMember({"fresh", "aged"}));
    app.add_option("--block", out.blockSize, "host block size in samples")
        ->capture_default_str()
        ->check(CLI::Range(1, 65536));
    app.add_option("--models", out.modelFolder, "the model folder (default: beside this program)");
    CLI::Option* ir = app.add_option("--ir", out.impulseResponse,
                                     "a cabinet impulse response to convolve the output with (WAV, FLAC or AIFF, any "
                                     "rate; scaled to unit energy)");
    CLI::Option* cabinet =
        app.add_flag("--cabinet", t.cabinet, "the cabinet shipped with the renderer (a closed-back 2x12)");
    // CLI11 rejects --ir and --cabinet together, so at most one of them sets impulseResponse.
    ir->excludes(cabinet);
    app.add_option("--ir-gain", t.irGain, "the cabinet's level in dB (-40 to +20), default 0");
    app.footer("Writes the format the output's extension names: .wav, .flac, .aiff. The output is aligned with the "
               "input (the oversampling latency removed) and as long as it. Knob values are host values 0..1 unless "
               "given in the knob's units: a position N/16 (Gain) or N/14 (tone), decibels for the levels. A cabinet "
               "(--ir or --cabinet) is convolved with the output after the preamp.");
}

// Only the 32-bit floating-point case depends on the format. 16 and 24 are already limited by the
// --bits check.
std::string bitsProblem(OutputFormat format, int bits) {
    if (bits == 32 && format != OutputFormat::Wav)
        return "--bits 32 (floating point) is for WAV; FLAC and AIFF take 16 or 24";
    return {};
}

// Checks run in a fixed order and the first problem is returned. Fields set before it stay set,
// and later ones are left untouched.
std::string apply(const RenderTexts& t, RenderOptions& out) {
    std::string problem;
    if (!t.input.empty() && !(problem = parseLevel("--input", t.input, true, out.inputLevel)).empty()) return problem;
    if (!t.output.empty() && !(problem = parseLevel("--output", t.output, false, out.outputLevel)).empty())
        return problem;
    if (!t.gain.empty() && !(problem = parsePot("--gain", t.gain, 16, out.gain)).empty()) return problem;
    if (!t.treble.empty() && !(problem = parsePot("--treble", t.treble, 14, out.treble)).empty()) return problem;
    if (!t.middle.empty() && !(problem = parsePot("--middle", t.middle, 14, out.middle)).empty()) return problem;
    if (!t.bass.empty() && !(problem = parsePot("--bass", t.bass, 14, out.bass)).empty()) return problem;
    if (t.oversampling != 0) out.oversampling = t.oversampling;
    if (!t.tubes.empty()) out.tubes = t.tubes == "aged" ? TubeFamily::Aged : TubeFamily::Fresh;
    // This runs before the --ir-gain check below, so --cabinet alone satisfies it.
    if (t.cabinet) out.impulseResponse = bundledCabinetPath();
    if (!t.irGain.empty()) {
        if (out.impulseResponse.empty()) return "--ir-gain sets the level of a cabinet: give --ir FILE or --cabinet";
        std::string text = t.irGain;
        // The "dB" suffix is optional here, so "-6", "-6dB" and "-6DB" all parse as -6.
        if (endsWith(lowerCase(text), "db")) text.resize(text.size() - 2);
        double db = 0.0;
        if (!parseNumber(text, db) || db < -40.0 || db > 20.0)
            return "--ir-gain takes decibels from -40 to +20, not '" + t.irGain + "'";
        out.impulseResponseGainDb = db;
    }

    if (!out.outDir.empty()) {
        out.batchInputs = t.files;
        // The format must be set before batchItem is called, because it supplies each output's
        // extension.
        out.format = t.format == "flac"   ? OutputFormat::Flac
                     : t.format == "aiff" ? OutputFormat::Aiff
                                          : OutputFormat::Wav;
        std::vector<std::string> names;
        for (const std::string& input : t.files) {
            if (input == "-") return "a batch reads files; standard input is for a single render";
            names.push_back(batchItem(out, input).output);
        }
        // Sorting brings equal output paths next to each other. For example, "a/take.wav" and
        // "b/take.flac" both become outDir/take.wav, and adjacent_find reports that clash.
        std::sort(names.begin(), names.end());
        const auto twice = std::adjacent_find(names.begin(), names.end());
        if (twice != names.end()) return "two inputs would both be written to " + *twice;
    } else {
        if (t.files.size() != 2) return "give one input file and one output file (or inputs and --out-dir DIR)";
        if (!t.format.empty())
            return "--format is for a batch (--out-dir); a single output's extension names its format";
        out.input = t.files[0];
        out.output = t.files[1];
        // Both paths may be "-", since that reads standard input and writes standard output rather
        // than one file.
        if (out.input == out.output && out.input != "-") return "the output file must differ from the input file";
        // Standard output is always WAV, whatever its extension would say.
        const std::optional<OutputFormat> format = out.output == "-" ? OutputFormat::Wav : formatOf(out.output);
        if (!format) return "the output's extension names its format: .wav, .flac or .aiff, not '" + out.output + "'";
        out.format = *format;
    }
    // Default bits: 32 for WAV, 24 for FLAC and AIFF. An explicit --bits 32 with FLAC is still
    // caught by bitsProblem.
    out.bits = t.bits != 0 ? t.bits : out.format == OutputFormat::Wav ? 32 : 24;
    return bitsProblem(out.format, out.bits);
}

} // namespace

// Wav falls to the default branch.
const char* formatExtension(OutputFormat format) {
    switch (format) {
    case OutputFormat::Flac: return ".flac";
    case OutputFormat::Aiff: return ".aiff";
    default: return ".wav";
    }
}

std::string parseRenderOptions(const std::vector<std::string>& args, RenderOptions& out) {
    CLI::App app{"Re-amps recordings through the preamp, offline.", "torvik-render"};
    RenderTexts texts;
    describe(app, out, texts);
    const tools::ParseOutcome outcome = tools::parseArguments(app, args);
    out.help = outcome.help;
    out.version = outcome.version;
    // With --help or --version, apply is skipped, so none of the value texts are checked.
    if (!outcome.problem.empty() || out.help || out.version) return outcome.problem;
    return apply(texts, out);
}

RenderOptions batchItem(const RenderOptions& batch, const std::string& input) {
    // The copy keeps every knob and cabinet setting. Clearing batchInputs makes it a single
    // render.
    RenderOptions one = batch;
    one.batchInputs.clear();
    one.input = input;
    // The input's directory is dropped and its extension is replaced. For example, outDir "out",
    // input "takes/gtr.aif" and Flac give "out/gtr.flac".
    one.output =
        (fs::path(batch.outDir) / fs::path(input).filename().replace_extension(formatExtension(batch.format))).string();
    return one;
}

std::string renderHelp() {
    CLI::App app{"Re-amps recordings through the preamp, offline.", "torvik-render"};
    // This RenderOptions is only bound so the options can be described. Nothing is parsed into it.
    RenderOptions ignored;
    RenderTexts texts;
    describe(app, ignored, texts);
    return app.help();
}

} // namespace torvik
