#include "model/ModelFileNames.h"

#include <filesystem>

namespace torvik {

std::string modelFileName(TubeFamily family, int block, long runningRate) {
    const std::string stem = std::string("torvikpre_") + tubeFamilyTag(family) + "_b" + std::to_string(block);
    const std::string shared = stem + (block == 4 ? "_std.dat" : "_pca.dat");
    if (block != 3 && runningRate == 0) return shared;
    return shared + "." + std::to_string(runningRate);
}

std::string modelFolderFor(const std::string& binaryPath) { return binaryPath + ".dat"; }

std::string modelFilePath(const std::string& folder, TubeFamily family, int block, long runningRate) {
    return folder + "/" + modelFileName(family, block, runningRate);
}

BlockFile chooseBlockFile(const std::string& folder, TubeFamily family, int block, long runningRate) {
    const std::string own = modelFilePath(folder, family, block, runningRate);
    std::error_code ec;
    if (block == 3 || (runningRate > 0 && std::filesystem::is_regular_file(own, ec)))
        return {own, static_cast<double>(runningRate)};
    return {modelFilePath(folder, family, block), kSharedFileRate};
}

} // namespace torvik
