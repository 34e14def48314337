#pragma once

#include <string>
#include <vector>

namespace torvik::tools {

// Writes `samples` as a mono WAV of `bits` bits (32: floating point) at `rate`, replacing the file
// at `path` (relative to the working folder). False when it cannot be written.
bool writeMonoWav(const std::string& path, const std::vector<double>& samples, double rate, int bits);

} // namespace torvik::tools
