#pragma once

#include <string>

namespace torvik {

// "-" names standard input or standard output on the renderer's command line. The framework reads
// and writes files it can seek in, so each goes through a temporary file of the renderer's own.

// Standard input copied into an unnamed temporary file, read through its descriptor's path.
class StandardInputFile {
public:
    StandardInputFile() = default;
    StandardInputFile(const StandardInputFile&) = delete;
    StandardInputFile& operator=(const StandardInputFile&) = delete;
    ~StandardInputFile();

    // Copies all of standard input; "" or the reason. path() then names the copy.
    std::string copyIn();
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// A private folder for the output meant for standard output; removed with what is in it.
class StandardOutputFile {
public:
    StandardOutputFile() = default;
    StandardOutputFile(const StandardOutputFile&) = delete;
    StandardOutputFile& operator=(const StandardOutputFile&) = delete;
    ~StandardOutputFile();

    // Makes the folder; "" or the reason. path() is then the file to render into.
    std::string prepare();
    const std::string& path() const { return path_; }
    // Copies the finished file to standard output; "" or the reason.
    std::string copyOut() const;

private:
    std::string folder_, path_;
};

} // namespace torvik
