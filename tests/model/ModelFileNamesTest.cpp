// Which file a block runs from at each running rate, in a folder with some rates' own files.
#include "model/ModelFileNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace torvik;

TEST(ModelFileNames, BlocksOneTwoAndFourTakeTheFileOfTheNearestRate) {
    namespace fs = std::filesystem;
    const std::string folder = ::testing::TempDir() + "torvik_choose_" + std::to_string(getpid());
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (long rate : {48000L, 96000L, 705600L}) std::ofstream(modelFilePath(folder, TubeFamily::Fresh, 1, rate)) << "x";
    fs::create_directories(modelFilePath(folder, TubeFamily::Fresh, 1, 1536000)); // not a file: never taken

    const struct {
        long running;
        double fileRate;
    } cases[] = {
        {44100, kSharedFileRate}, {22050, kSharedFileRate}, // 44.1 kHz is nearer than 48 kHz
        {32000, kSharedFileRate}, {48000, 48000},           {64000, 48000},    {88200, 96000},
        {176400, 96000},          {352800, 705600},         {1411200, 705600}, {3072000, 705600},
    };
    for (const auto& c : cases) {
        const BlockFile file = chooseBlockFile(folder, TubeFamily::Fresh, 1, c.running);
        EXPECT_EQ(file.fileRate, c.fileRate) << c.running;
        const long named = c.fileRate == kSharedFileRate ? 0 : long(c.fileRate);
        EXPECT_EQ(file.path, modelFilePath(folder, TubeFamily::Fresh, 1, named)) << c.running;
    }
    // Another block or family without files of its own takes the shared file; block 3 always its rate's.
    EXPECT_EQ(chooseBlockFile(folder, TubeFamily::Fresh, 2, 96000).fileRate, kSharedFileRate);
    EXPECT_EQ(chooseBlockFile(folder, TubeFamily::Aged, 1, 96000).fileRate, kSharedFileRate);
    const BlockFile third = chooseBlockFile(folder, TubeFamily::Fresh, 3, 88200);
    EXPECT_EQ(third.path, modelFilePath(folder, TubeFamily::Fresh, 3, 88200));
    EXPECT_EQ(third.fileRate, 88200.0);
    fs::remove_all(folder);
}
