#pragma once

#include <string>
#include <vector>

namespace torvik {

// What torvik-validate says about one thing it checked: a file, or a folder as a whole.
struct Finding {
    std::string subject; // the path
    std::string problem; // why it cannot be used; empty when it can
};

// Every model file in a folder, loaded into the block it is for, with the block's own checks
// (the same a processor makes), and what a tube set lacks: blocks 1, 2 and 4, or any block 3 file.
std::vector<Finding> validateModelFolder(const std::string& folder);

// A saved state block or "qix" document as the renderer and a host read it.
Finding validateProgramFile(const std::string& path);

// For each tube set in the folder, the host rates with block 3 files at each oversampling factor:
// one line per set, to show what the folder covers.
std::vector<std::string> coverageOf(const std::string& folder);

} // namespace torvik
