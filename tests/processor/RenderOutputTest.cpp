// torvik-render's output: it never writes over its input or over anything but a regular file,
// and it removes no file but the temporary one it created, also when it is interrupted.
#include "ProcessorFixtures.h"
#include "RenderFixtures.h"

#include "tools/render/PendingOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The process environment, handed unchanged to the spawned renderer so it runs with the same
// variables as the test.
extern char** environ;

namespace torvik {
namespace {

using namespace render_fixtures;
namespace fs = std::filesystem;

// A fresh folder of the test's own.
std::string freshFolder(const std::string& name) {
    const std::string folder = tempFile(name);
    // Removing first clears whatever an earlier run left under the same name, so each test starts
    // from an empty folder.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Each case asks renderFile for an output that reaches the input by another spelling, or that is
// not a regular file; each must fail with the quoted reason, leave the input's bytes unchanged and
// leave nothing under the output's name.
TEST(RenderOutput, NeverWritesOverTheInputOrAnythingButAFile) {
    const std::string dir = freshFolder("paths");
    const std::string in = dir + "/x.wav";
    writeWav(in, 1, 400, 44100.0, 16);
    const std::vector<uint8_t> original = bytesOf(in);
    // A symbolic link, a hard link, a folder and a named pipe, all with .wav names, give outputs
    // that are the input or not a file at all.
    fs::create_symlink(in, dir + "/link.wav");
    fs::create_hard_link(in, dir + "/hard.wav");
    fs::create_directories(dir + "/folder.wav");
    ASSERT_EQ(mkfifo((dir + "/fifo.wav").c_str(), 0600), 0);

    struct Case {
        std::string input, output;
        const char* mentions;
    };
    // The folder's own name lets one case reach it again through its parent, as dir/../name/x.wav.
    const std::string name = fs::path(dir).filename().string();
    // A hard link shares no text with the input's path, so its case passes only if the renderer
    // recognises the file itself rather than how it is spelled.
    const Case cases[] = {
        {in, dir + "/./x.wav", "is the input file"},
        {in, dir + "/../" + name + "/x.wav", "is the input file"},
        {in, dir + "/link.wav", "is the input file"},
        {in, dir + "/hard.wav", "is the input file"},
        {dir + "/link.wav", in, "is the input file"},
        {"x.wav", "./x.wav", "is the input file"}, // from inside the folder
        {in, dir + "/folder.wav", "it is a folder"},
        {in, dir + "/fifo.wav", "not a regular file"},
        {in, dir + "/missing/out.wav", "there is no folder"},
    };
    const fs::path home = fs::current_path();
    for (const Case& c : cases) {
        // The relative case "x.wav" against "./x.wav" needs the folder as working directory; it is
        // restored right after the call so later steps and tests are unaffected.
        fs::current_path(dir);
        RenderSummary s;
        std::string error;
        EXPECT_FALSE(renderFile(options(c.input, c.output), s, error)) << c.output;
        fs::current_path(home);
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.output << ": " << error;
        // Bytes are compared, not mere existence, so even a truncated input fails the test.
        EXPECT_EQ(bytesOf(in), original) << c.output;
        EXPECT_TRUE(leftovers(dir + "/" + fs::path(c.output).filename().string()).empty()) << c.output;
    }
    // The folder and the pipe must survive their failed renders, neither replaced nor deleted.
    EXPECT_TRUE(fs::is_directory(dir + "/folder.wav"));
    EXPECT_TRUE(fs::is_fifo(dir + "/fifo.wav"));
}

TEST(RenderOutput, RemovesNoFileItDidNotCreate) {
    const std::string dir = freshFolder("ownership");
    const std::string out = dir + "/y.wav";
    // An input with the name an older renderer used for its temporary file, and a file of the
    // user's at the first name this one would try.
    const std::string in = out + ".partial";
    writeWav(in, 1, 400, 44100.0, 16);
    // getpid() is used because renderFile runs inside this test process, so its temporary names
    // carry this same id.
    const std::string users = out + ".partial." + std::to_string(getpid()) + ".0";
    writeBytes(users, {1, 2, 3});
    const std::vector<uint8_t> original = bytesOf(in);
    writeBytes(out, {9, 9, 9}); // an earlier result: replaced

    RenderSummary s;
    std::string error;
    // The render must succeed without using the taken name.
    ASSERT_TRUE(renderFile(options(in, out), s, error)) << error;
    EXPECT_EQ(bytesOf(in), original);
    EXPECT_EQ(bytesOf(users), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(readAudio(out).samples.getNumSamples(), 400);
    std::vector<std::string> left = leftovers(out);
    // Sorted so the check does not depend on directory order; exactly the two earlier files remain
    // under the output's name, so the render removed its own temporary and nothing else.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{in, users}));
}

// What a render that fails after it has started writing leaves: nothing but the files that were
// there before.
TEST(RenderOutput, AnUnfinishedOutputIsRemoved) {
    const std::string dir = freshFolder("unfinished");
    const std::string in = dir + "/in.wav", out = dir + "/out.wav";
    writeWav(in, 1, 100, 44100.0, 16);
    const struct {
        const char* what;
        std::function<void()> beforeCommit; // empty: abandoned without a commit
        const char* mentions;
    } cases[] = {
        {"abandoned", {}, ""},
        {"destination became a folder", [&] { fs::create_directories(out); }, "it is a folder"},
        {"destination became a pipe", [&] { ASSERT_EQ(mkfifo(out.c_str(), 0600), 0); }, "not a regular file"},
    };
    // Each PendingOutput lives in an inner scope so its destructor has run before the checks
    // below.
    for (const auto& c : cases) {
        std::string temporary;
        {
            PendingOutput pending;
            // create returns an empty string on success.
            ASSERT_EQ(pending.create(in, out), "") << c.what;
            temporary = pending.temporaryPath();
            ASSERT_TRUE(fs::exists(temporary)) << c.what;
            // The stream is taken and closed before commit, as a writer would do once done.
            std::unique_ptr<juce::OutputStream> stream = pending.takeStream();
            ASSERT_TRUE(stream->write("abc", 3));
            stream.reset();
            // The destination is changed only after the temporary exists, so commit meets it at
            // the last step and must still refuse with the reason.
            if (c.beforeCommit) {
                c.beforeCommit();
                const std::string error = pending.commit();
                EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
            }
        }
        // Whether abandoned or refused, leaving the scope must delete the temporary.
        EXPECT_FALSE(fs::exists(temporary)) << c.what;
        EXPECT_TRUE(leftovers(out).empty()) << c.what;
        EXPECT_TRUE(fs::exists(in)) << c.what;
        // Clears the folder or pipe the case made, so the next case starts with no destination.
        fs::remove_all(out);
    }
}

TEST(RenderOutput, AnInterruptedRenderLeavesNothingBehind) {
    const std::string dir = freshFolder("interrupted");
    const std::string in = dir + "/long.wav";
    // A minute of stereo at 48 kHz keeps the renderer busy long enough to be signalled while it
    // writes.
    writeWav(in, 2, 60 * 48000, 48000.0, 16);
    const std::string models = fixtures::fixtureModelFolder();
    for (int signal : {SIGINT, SIGTERM}) {
        const std::string out = dir + "/out-" + std::to_string(signal) + ".wav";
        std::vector<std::string> args = {TORVIK_RENDER_BINARY, in,   out,       "--models", models,
                                         "--oversampling",     "16", "--stereo"};
        std::vector<char*> argv;
        // posix_spawn takes non-const char pointers, so each string's buffer is passed; args must
        // outlive the spawn, and argv ends in a null pointer.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every millisecond, for up to 60 seconds, until something appears under the
        // output's name, the sign that writing has begun.
        while (leftovers(out).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(leftovers(out).empty()) << "the render never started writing";
        // A further 50 ms lets writing get under way before the signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must end by this very signal, not by a normal exit, and still leave no
        // temporary behind.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the render ended before the signal: status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(leftovers(out).empty()) << signal;
        EXPECT_FALSE(fs::exists(out)) << signal;
    }
    fs::remove_all(dir); // the long recording
}

} // namespace
} // namespace torvik
