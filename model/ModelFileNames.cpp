/*
 * Builds model file names and paths, and picks the file a block loads at a running rate by
 * searching the folder for own-rate files nearer than the shared one.
 */
#include "model/ModelFileNames.h"

#include <cmath>
#include <filesystem>

namespace torvik {

std::string modelFileName(TubeFamily family, int block, long runningRate) {
    const std::string stem = std::string("torvikpre_") + tubeFamilyTag(family) + "_b" + std::to_string(block);
    const std::string shared = stem + (block == 4 ? "_std.dat" : "_pca.dat");
    // Block 2 at rate 0 gets the shared name, and at 88200 it gets ".88200" appended; block 3
    // always gets its rate appended.
    if (block != 3 && runningRate == 0) return shared;
    return shared + "." + std::to_string(runningRate);
}

std::string modelFolderFor(const std::string& binaryPath) { return binaryPath + ".dat"; }

std::string modelFilePath(const std::string& folder, TubeFamily family, int block, long runningRate) {
    return folder + "/" + modelFileName(family, block, runningRate);
}

BlockFile chooseBlockFile(const std::string& folder, TubeFamily family, int block, long runningRate) {
    if (block == 3) return {modelFilePath(folder, family, block, runningRate), static_cast<double>(runningRate)};
    BlockFile chosen{modelFilePath(folder, family, block), kSharedFileRate};
    if (runningRate <= 0) return chosen;
    // How far a file's rate is from the running rate: the ratio, either way.
    auto distance = [&](double fileRate) { return std::abs(std::log(fileRate / static_cast<double>(runningRate))); };
    for (long host : kHostRates)
        for (long factor : {1, 2, 4, 8, 16}) {
            const long rate = host * factor;
            // At a running rate of 96000 the shared file is |ln(44100/96000)| ≈ 0.78 away, 48000
            // is 0.69 and 96000 is 0. Only a strictly nearer file replaces the choice, so a tie
            // keeps the file found first.
            if (rate == long(kSharedFileRate) || !(distance(double(rate)) < distance(chosen.fileRate))) continue;
            std::error_code ec;
            const std::string own = modelFilePath(folder, family, block, rate);
            // The error_code overload makes a missing file or folder count as absent instead of
            // throwing.
            if (std::filesystem::is_regular_file(own, ec)) chosen = {own, double(rate)};
        }
    return chosen;
}

} // namespace torvik
