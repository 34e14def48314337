// torvik-validate: a whole model folder passes; each kind of damage is named on the file it is in;
// program files are judged as the renderer reads them.
#include "processor/ProcessorFixtures.h"
#include "support/ModelFixtures.h"

#include "model/ModelFileNames.h"
#include "tools/validate/PluginPath.h"
#include "tools/validate/Validation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace torvik {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

// Every file or folder the tests make gets this prefix under the test temp folder, so the same
// name always reaches the same path.
std::string tempPath(const std::string& name) { return ::testing::TempDir() + "torvik_validate_" + name; }

// A copy of the fixture folder to damage.
std::string copyOfFixtureFolder(const std::string& name) {
    const std::string folder = tempPath(name);
    // Clearing first matters because a recursive copy onto files left from an earlier run fails
    // instead of replacing them, and old damage would carry into the new case.
    fs::remove_all(folder);
    fs::copy(fixtureModelFolder(), folder, fs::copy_options::recursive);
    return folder;
}

// Keeps the findings that carry a problem; a finding with an empty problem is a file that passed.
std::vector<Finding> problems(const std::vector<Finding>& findings) {
    std::vector<Finding> refused;
    for (const Finding& f : findings)
        if (!f.problem.empty()) refused.push_back(f);
    return refused;
}

TEST(Validate, AWholeFolderPasses) {
    const std::string folder = copyOfFixtureFolder("whole");
    const std::vector<Finding> findings = validateModelFolder(folder);
    // There is one finding per file: 2 x (3 + 10) = 26.
    EXPECT_EQ(findings.size(), 2u * (3 + 10)); // two tube sets: blocks 1, 2, 4 and ten block 3 files
    for (const Finding& f : findings) EXPECT_EQ(f.problem, "") << f.subject;
    // Only the first tube set's coverage line is compared in full; the second is just counted.
    const std::vector<std::string> coverage = coverageOf(folder);
    ASSERT_EQ(coverage.size(), 2u);
    EXPECT_EQ(coverage[0],
              "fresh tubes, host rates with files: 1x 44100,48000,88200,96000,176400,192000; "
              "2x 22050,24000,44100,48000,88200,96000,176400,192000; "
              "4x 22050,24000,44100,48000,88200,96000,176400,192000; 8x 22050,24000,44100,48000,88200,96000; "
              "16x 22050,24000,44100,48000");
}

TEST(Validate, EachDamageIsNamedOnItsFile) {
    const std::string fresh1 = modelFileName(TubeFamily::Fresh, 1), aged2 = modelFileName(TubeFamily::Aged, 2),
                      fresh4 = modelFileName(TubeFamily::Fresh, 4), aged3 = modelFileName(TubeFamily::Aged, 3, 96000);
    // Loads a model file, lets the case change it, and saves it back in place. An ASSERT here ends
    // only this lambda, and the later check on the finding then fails.
    auto rewriteGain = [](const std::string& path, const std::function<void(PCAModelFileF&)>& change) {
        PCAModelFileF file;
        ASSERT_TRUE(file.loadFrom(path));
        change(file);
        ASSERT_TRUE(file.saveTo(path));
    };
    // Each case damages its own copy of the folder. file is the name the single refused finding
    // must carry, and mentions is text its problem must contain.
    const struct {
        const char* what;
        std::function<void(const std::string&)> damage;
        std::string file;
        const char* mentions;
    } cases[] = {
        {"a block file missing", [&](const std::string& d) { fs::remove(d + "/" + aged2); }, aged2, "missing"},
        {"too few gain positions",
         [&](const std::string& d) {
             // Keeping 5 gain positions leaves a file that still loads but falls short of the 17
             // the block needs.
             rewriteGain(d + "/" + fresh1, [](PCAModelFileF& f) { f.groups[0].positions.resize(5); });
         },
         fresh1, "5 positions, the block needs 17"},
        {"an absurd weight",
         [&](const std::string& d) {
             // 3e38 is near the largest float, far past the 1e6 bound; it is set at position 3,
             // network 0.
             rewriteGain(d + "/" + fresh1,
                         [](PCAModelFileF& f) { f.groups[0].positions[3].nets[0].weights[1] = 3e38f; });
         },
         fresh1, "position 3 network 0: a weight beyond 1e6"},
        {"a file cut short",
         [&](const std::string& d) { fs::resize_file(d + "/" + fresh4, fs::file_size(d + "/" + fresh4) / 2); }, fresh4,
         "incomplete"},
        {"a block 3 file for no rate",
         [&](const std::string& d) {
             // The rate-0 name plus "x" gives a block 3 file whose name ends in no running rate.
             fs::copy_file(d + "/" + aged3, d + "/" + modelFileName(TubeFamily::Aged, 3, 0) + "x");
         },
         modelFileName(TubeFamily::Aged, 3, 0) + "x", "does not end in a running rate"},
        {"a rate's own file for block 1 cut short",
         [&](const std::string& d) {
             // This is a rate's own block 1 file, cut to 100 bytes. The finding must name this
             // file, not the shared fresh1 file it was copied from.
             const std::string own = d + "/" + modelFileName(TubeFamily::Fresh, 1, 48000);
             fs::copy_file(d + "/" + fresh1, own);
             fs::resize_file(own, 100);
         },
         modelFileName(TubeFamily::Fresh, 1, 48000), "incomplete"},
        {"no block 3 file at all",
         [&](const std::string& d) {
             // rfind at position 0 is a starts-with test, so every block 3 file is removed and the
             // finding names the pattern instead of a file.
             for (const auto& entry : fs::directory_iterator(d))
                 if (entry.path().filename().string().rfind("torvikpre_rsd_b3", 0) == 0) fs::remove(entry.path());
         },
         "torvikpre_rsd_b3_pca.dat.*", "no block 3 file"},
    };
    int k = 0;
    for (const auto& c : cases) {
        // k gives each case a freshly copied folder, so damage from one case never adds to the
        // next.
        const std::string folder = copyOfFixtureFolder("damaged" + std::to_string(k++));
        c.damage(folder);
        const std::vector<Finding> refused = problems(validateModelFolder(folder));
        // Exactly one refusal shows the damage is pinned to one file while the rest still pass.
        ASSERT_EQ(refused.size(), 1u) << c.what;
        EXPECT_EQ(refused[0].subject, folder + "/" + c.file) << c.what;
        EXPECT_NE(refused[0].problem.find(c.mentions), std::string::npos) << c.what << ": " << refused[0].problem;
    }

    // A missing folder and an empty one each give a first finding with a fixed problem text.
    EXPECT_EQ(validateModelFolder(tempPath("no-such-folder"))[0].problem, "no such folder");
    fs::create_directories(tempPath("empty-folder"));
    EXPECT_EQ(validateModelFolder(tempPath("empty-folder"))[0].problem, "no model files");
}

TEST(Validate, ProgramFilesAsTheRendererReadsThem) {
    auto p = makeProcessor();
    juce::MemoryBlock state;
    // The state a new processor saves, written byte for byte, is the kind of file the renderer
    // reads, and it must pass.
    p->getStateInformation(state);
    const std::string saved = tempPath("saved.bin");
    std::ofstream(saved, std::ios::binary)
        .write(static_cast<const char*>(state.getData()), static_cast<std::streamsize>(state.getSize()));
    const struct {
        const char* name;
        std::string text;     // written unless the name is "missing"
        const char* mentions; // "" when usable
    } cases[] = {
        {"document.xml", "<qix cprog=\"1\"><programs><program gain=\"3\"/></programs></qix>", ""},
        {"entity.xml", "<!DOCTYPE qix [<!ENTITY a \"b\">]><qix/>", "document type"},
        {"other.xml", "<bank/>", "neither a saved state nor a \"qix\" document"},
        {"missing", "", "no such file"},
    };
    EXPECT_EQ(validateProgramFile(saved).problem, "");
    for (const auto& c : cases) {
        const std::string path = tempPath(c.name);
        // Removing first makes the "missing" case truly absent and gives the other cases a fresh
        // file.
        fs::remove(path);
        if (std::string(c.name) != "missing") std::ofstream(path) << c.text;
        const Finding f = validateProgramFile(path);
        EXPECT_EQ(f.subject, path);
        // An empty mentions string means the file must pass.
        if (*c.mentions == '\0') EXPECT_EQ(f.problem, "") << c.name;
        else EXPECT_NE(f.problem.find(c.mentions), std::string::npos) << c.name << ": " << f.problem;
    }
}

// Which paths are run as plug-ins: bundles are folders by their extension, a VST 2.4 binary a
// .so file; anything else stays a model folder or a program file.
TEST(Validate, PluginBinariesAreToldByTheirPaths) {
    using validate::PluginFormatKind;
    const std::string root = tempPath("plugins");
    fs::remove_all(root);
    for (const char* folder : {"A.vst3", "B.lv2", "models", "C.so.dat"}) fs::create_directories(root + "/" + folder);
    for (const char* file : {"D.so", "state.vst3", "E.lv2.bin"}) std::ofstream(root + "/" + file) << "x";
    // A .so path counts as vst2 even when nothing is there (gone.so). A bundle ending on a plain
    // file, or an ending followed by more text (C.so.dat, E.lv2.bin), counts as none. A trailing
    // slash still names the bundle.
    const struct {
        const char* name;
        PluginFormatKind kind;
    } cases[] = {
        {"A.vst3", PluginFormatKind::vst3},    {"A.vst3/", PluginFormatKind::vst3},
        {"B.lv2", PluginFormatKind::lv2},      {"D.so", PluginFormatKind::vst2},
        {"gone.so", PluginFormatKind::vst2},   {"models", PluginFormatKind::none},
        {"C.so.dat", PluginFormatKind::none},  {"state.vst3", PluginFormatKind::none},
        {"E.lv2.bin", PluginFormatKind::none},
    };
    for (const auto& c : cases) EXPECT_EQ(validate::pluginFormatOf(root + "/" + c.name), c.kind) << c.name;
    fs::remove_all(root);
}

} // namespace
} // namespace torvik
