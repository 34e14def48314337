#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace torvik {

// The renderer's output, written to a file it creates itself beside the destination (exclusively,
// under a name no other file has) and moved over the destination only when complete. Whatever
// happens, it removes no file but that one.
class PendingOutput {
public:
    PendingOutput() = default;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput(); // an uncommitted temporary file is removed

    // Refuses a destination that is the input itself (by identity, however it is spelled) or exists
    // as anything but a regular file, then creates the temporary file. "" or the reason.
    std::string create(const std::string& input, const std::string& output);
    // The stream onto the temporary file, for a writer to own; once per file.
    std::unique_ptr<juce::OutputStream> takeStream();
    // Moves the finished file (its stream closed) to the destination. "" or the reason.
    std::string commit();

    const std::string& temporaryPath() const { return temporary_; }

private:
    void discard();

    std::string output_, temporary_;
    int fd_ = -1;
    bool handedOut_ = false;
};

// Whether writing `output` could destroy `input` or something that is not a plain file.
// "" when it may be written, otherwise the reason.
std::string checkOutputPath(const std::string& input, const std::string& output);

} // namespace torvik
