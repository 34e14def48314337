/*
 * Checks model folders and program files. Each model file is loaded into a new block of the type
 * its block number selects, and the load message becomes the finding's problem. Rate-specific
 * files are found by a per-block name prefix followed by a running rate in hertz, collected in a
 * multimap keyed by that rate. validateModelFolder uses that scan to report per-file findings and
 * missing files. coverageOf uses it to summarise which host rates have block 3 files at each
 * oversampling factor.
 */
#include "tools/validate/Validation.h"

#include "model/ModelChain.h"
#include "model/ModelFileNames.h"
#include "tools/render/ProgramFile.h"

#include <filesystem>
#include <map>

namespace torvik {

namespace {

namespace fs = std::filesystem;

// Each file gets its own block instance, so no load sees state left by another; an empty string
// means the file loaded.
template <class Block>
std::string loadProblem(const std::string& path) {
    auto block = std::make_unique<Block>();
    const LoadResult r = block->loadModel(path);
    return r.ok ? std::string() : r.message;
}

// Any block number other than 1, 2 or 3 loads as block 4.
std::string problemOf(const std::string& path, int block) {
    switch (block) {
    case 1: return loadProblem<FastBlock1>(path);
    case 2: return loadProblem<FastBlock2>(path);
    case 3: return loadProblem<FastBlock3>(path);
    default: return loadProblem<FastBlock4>(path);
    }
}

// A block's file names for a running rate of their own, without the rate.
std::string rateFilePrefix(TubeFamily family, int block) {
    // The rate-1 name ends in the single digit of that rate, so dropping its last character leaves
    // the prefix every rate's name shares.
    std::string name = modelFileName(family, block, 1);
    name.pop_back();
    return name;
}

// A block's files of a tube set for running rates of their own, by rate; a suffix that is no
// rate maps to -1. Every rate has one for block 3; blocks 1, 2 and 4 may have them.
std::multimap<long, std::string> rateFiles(const std::string& folder, TubeFamily family, int block) {
    const std::string prefix = rateFilePrefix(family, block);
    std::multimap<long, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        // A suffix counts as a rate only when it is one to nine digits with no leading zero, which
        // keeps stol within range. So "96000" maps to 96000, while "096000", "96k" or an empty
        // suffix map to -1.
        const bool rate = !digits.empty() && digits.size() <= 9 &&
                          digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0';
        // A multimap, because several names can share a key, such as all the -1 ones.
        files.emplace(rate ? std::stol(digits) : -1, entry.path().string());
    }
    return files;
}

// Every file yields a finding, including files that pass, whose problem is empty.
void checkRateFiles(const std::multimap<long, std::string>& files, int block, std::vector<Finding>& findings) {
    for (const auto& [rate, path] : files)
        findings.push_back(
            {path, rate < 0 ? "the name does not end in a running rate in hertz" : problemOf(path, block)});
}

} // namespace

std::vector<Finding> validateModelFolder(const std::string& folder) {
    std::error_code ec;
    // A bad folder yields a single finding that tells a missing path from one that is not a
    // folder.
    if (!fs::is_directory(folder, ec)) return {{folder, fs::exists(folder, ec) ? "not a folder" : "no such folder"}};
    std::vector<Finding> findings;
    for (TubeFamily family : {TubeFamily::Fresh, TubeFamily::Aged}) {
        const auto third = rateFiles(folder, family, 3);
        bool any = !third.empty();
        for (int block : {1, 2, 4}) any = any || fs::exists(modelFilePath(folder, family, block), ec);
        // A tube set is checked only when at least one of its files is present; a set with no
        // files at all is skipped, not reported missing.
        if (!any) continue;
        for (int block : {1, 2, 4}) {
            const std::string path = modelFilePath(folder, family, block);
            if (!fs::exists(path, ec))
                findings.push_back({path, "missing: the tube set has other files but not this one"});
            else findings.push_back({path, problemOf(path, block)});
            // The rate-specific files of blocks 1, 2 and 4 are optional, so their absence adds
            // nothing; any that are present are loaded.
            checkRateFiles(rateFiles(folder, family, block), block, findings);
        }
        // Block 3 needs at least one rate file; the subject is the name pattern with a trailing
        // asterisk, since no single file is missing.
        if (third.empty())
            findings.push_back(
                {folder + "/" + rateFilePrefix(family, 3) + "*", "missing: no block 3 file for any running rate"});
        checkRateFiles(third, 3, findings);
    }
    // Every checked file adds a finding, so an empty list means no tube set had any file.
    if (findings.empty()) findings.push_back({folder, "no model files"});
    return findings;
}

Finding validateProgramFile(const std::string& path) {
    juce::MemoryBlock block;
    std::string error;
    return {path, readProgramFile(path, block, error) ? std::string() : error};
}

std::vector<std::string> coverageOf(const std::string& folder) {
    std::vector<std::string> lines;
    for (TubeFamily family : {TubeFamily::Fresh, TubeFamily::Aged}) {
        const auto third = rateFiles(folder, family, 3);
        if (third.empty()) continue;
        std::string line =
            std::string(family == TubeFamily::Fresh ? "fresh" : "aged") + " tubes, host rates with files:";
        // A host rate is listed under a factor when a block 3 file exists at the rate times that
        // factor; for example, host rate r at 4x needs a file named for 4·r.
        for (int factor : {1, 2, 4, 8, 16}) {
            std::string rates;
            for (long rate : kHostRates)
                if (third.count(rate * factor) > 0) rates += (rates.empty() ? "" : ",") + std::to_string(rate);
            line += " " + std::to_string(factor) + "x " + (rates.empty() ? "none" : rates) + ";";
        }
        // Drops the semicolon after the last factor.
        line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace torvik
