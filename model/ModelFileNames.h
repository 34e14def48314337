#pragma once

#include "model/TubeFamily.h"

#include <string>

namespace torvik {

// Blocks 1, 2 and 4 have one file that serves every running rate: its networks hold the port
// equations at this rate, and at any other rate the block corrects their input for the change of
// its port impedances, which costs a second pass through the network. A running rate may also
// have files of its own for these blocks, named like block 3's, whose networks hold that rate's
// port equations and need no correction. Block 3 has a file for each rate.
constexpr double kSharedFileRate = 44100.0;

// The host rates the model data set serves, each with oversampling by 1, 2, 4, 8 and 16.
constexpr long kHostRates[] = {22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// File names of the model data set. A running rate's own file has its integer value appended
// after a dot ("torvikpre_eh_b3_pca.dat.176400"); block 3 always names one, the other blocks name
// their shared file when `runningRate` is 0.
std::string modelFileName(TubeFamily family, int block, long runningRate = 0);

// The model folder beside a binary: its full path with ".dat" appended.
std::string modelFolderFor(const std::string& binaryPath);

// Full path of a block's file in a model folder.
std::string modelFilePath(const std::string& folder, TubeFamily family, int block, long runningRate = 0);

// A file a block can run from at some running rate, and the rate whose port equations its
// networks hold.
struct BlockFile {
    std::string path;
    double fileRate = kSharedFileRate;
};

// The file a block takes at a running rate: always the rate's own for block 3; for the others the
// one, among the shared file and the own files the folder has, whose rate is nearest (by ratio;
// the shared file on a tie), as the nearer the rate, the smaller the correction.
BlockFile chooseBlockFile(const std::string& folder, TubeFamily family, int block, long runningRate);

} // namespace torvik
