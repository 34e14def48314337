/*
 * Writes the render into a temporary file beside the destination and moves it into place only once
 * it is finished. `create` checks the destination, opens a new name exclusively and registers it
 * with `removeOnTermination`. `takeStream` hands the descriptor out once, wrapped in a
 * `DescriptorStream` that closes it when destroyed. `commit` renames the file over the
 * destination, and `discard` (also run by the destructor) unlinks it. Calls go in the order
 * create, takeStream, close the stream, then commit; `fd_`, `temporary_` and `handedOut_` record
 * how far that sequence got.
 */
#include "tools/render/PendingOutput.h"

#include "tools/render/TerminationCleanup.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace torvik {

namespace {

namespace fs = std::filesystem;

// Writes straight to a descriptor; seeks let the WAV writer complete its header at the end.
class DescriptorStream : public juce::OutputStream {
public:
    // Takes ownership of `fd`: the destructor closes it, so no other owner may close it too.
    explicit DescriptorStream(int fd) : fd_(fd) {}
    ~DescriptorStream() override { ::close(fd_); }
    void flush() override {}
    juce::int64 getPosition() override { return position_; }
    // Positions are tracked by hand from the start of the file, which works because the descriptor
    // is opened fresh and only this stream writes to it.
    bool setPosition(juce::int64 position) override {
        if (::lseek(fd_, position, SEEK_SET) < 0) return false;
        position_ = position;
        return true;
    }
    // Loops because `write` may take only part of the bytes; an interrupted call is retried, while
    // a zero-byte write or any other error fails the whole call.
    bool write(const void* data, size_t bytes) override {
        const char* p = static_cast<const char*>(data);
        while (bytes > 0) {
            const ssize_t n = ::write(fd_, p, bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            p += n;
            bytes -= static_cast<size_t>(n);
            position_ += n;
        }
        return true;
    }

private:
    int fd_;
    juce::int64 position_ = 0;
};

std::string reasonOf(int error) { return std::strerror(error); }

} // namespace

// A missing destination passes if its folder exists. An existing one must be a regular file and
// must not be the same file as `input`, compared by identity so different spellings of one path
// still match.
std::string checkOutputPath(const std::string& input, const std::string& output) {
    std::error_code ec;
    const fs::file_status status = fs::status(output, ec);
    if (status.type() == fs::file_type::not_found) {
        const fs::path parent = fs::absolute(output, ec).parent_path();
        if (!fs::is_directory(parent, ec)) return "cannot write " + output + ": there is no folder " + parent.string();
        return "";
    }
    if (ec) return "cannot write " + output + ": " + ec.message();
    if (status.type() == fs::file_type::directory) return "cannot write " + output + ": it is a folder";
    if (status.type() != fs::file_type::regular)
        return "cannot write " + output + ": it exists and is not a regular file";
    if (fs::equivalent(input, output, ec)) return "cannot write " + output + ": it is the input file " + input;
    return "";
}

PendingOutput::~PendingOutput() { discard(); }

std::string PendingOutput::create(const std::string& input, const std::string& output) {
    const std::string problem = checkOutputPath(input, output);
    if (!problem.empty()) return problem;
    std::error_code ec;
    output_ = fs::absolute(output, ec).string();
    if (ec) return "cannot write " + output + ": " + ec.message();
    // O_EXCL: a name that exists, whoever made it, is never opened, let alone removed.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // For example, "/out/a.wav" with process 1234 first tries "/out/a.wav.partial.1234.0",
        // then ".1", and so on.
        const std::string candidate =
            output_ + ".partial." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = candidate;
            removeOnTermination(temporary_);
            return "";
        }
        // Only a name collision moves on to the next attempt; any other failure ends the search at
        // once.
        if (errno != EEXIST) return "cannot write " + output + ": " + reasonOf(errno);
    }
    return "cannot write " + output + ": no free name for a temporary file beside it";
}

std::unique_ptr<juce::OutputStream> PendingOutput::takeStream() {
    // Returns null before `create` succeeds or on a second call, so one descriptor never gets two
    // owners.
    if (fd_ < 0 || handedOut_) return nullptr;
    handedOut_ = true;
    return std::make_unique<DescriptorStream>(fd_);
}

std::string PendingOutput::commit() {
    if (temporary_.empty()) return "cannot write " + output_ + ": nothing was written";
    // The destination may have been replaced by a folder or the like while rendering.
    const std::string problem = checkOutputPath(temporary_, output_);
    if (problem.empty() && ::rename(temporary_.c_str(), output_.c_str()) == 0) {
        keepOnTermination();
        temporary_.clear();
        fd_ = -1;
        return "";
    }
    // `errno` still holds the failure from `rename`, because a non-empty `problem` skips the
    // rename entirely.
    const std::string reason = problem.empty() ? "cannot write " + output_ + ": " + reasonOf(errno) : problem;
    discard();
    return reason;
}

void PendingOutput::discard() {
    // Once the stream has been handed out, it owns the descriptor and closes it; closing it here
    // as well would close it twice.
    if (!handedOut_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    keepOnTermination();
    temporary_.clear();
}

} // namespace torvik
