/*
 * Lets the renderer read standard input and write standard output through real files it can seek
 * in. StandardInputFile copies standard input into an unnamed temporary file and exposes it as
 * /proc/self/fd/N. StandardOutputFile makes a private folder, offers a file path to render into,
 * then copies that finished file to standard output. For each object, the calls go copyIn, or
 * prepare then copyOut, and cleanup happens in the destructors.
 */
#include "tools/render/StandardStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace torvik {

namespace {

std::string temporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// write may store fewer bytes than asked, so the loop advances until everything is written. EINTR
// is retried, and any other error, or a zero-byte write, returns false with errno set.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

StandardInputFile::~StandardInputFile() {
    if (fd_ >= 0) close(fd_);
}

std::string StandardInputFile::copyIn() {
    // O_TMPFILE creates a file with no name in the folder, so it disappears when the destructor
    // closes fd_.
    fd_ = open(temporaryFolder().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return "cannot make a temporary file for standard input in " + temporaryFolder() + ": " + std::strerror(errno);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("cannot read standard input: ") + std::strerror(errno);
        if (n == 0) break;
        if (!writeAll(fd_, buffer.data(), static_cast<std::size_t>(n)))
            return std::string("cannot hold standard input in a temporary file: ") + std::strerror(errno);
    }
    // Other code can open the copy by path through the process's descriptor link, which is valid
    // only while fd_ stays open.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
    return {};
}

StandardOutputFile::~StandardOutputFile() {
    // The file is removed before the folder, because rmdir only removes an empty directory.
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
}

std::string StandardOutputFile::prepare() {
    std::string pattern = temporaryFolder() + "/torvik-render-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder readable only by its owner.
    if (mkdtemp(pattern.data()) == nullptr)
        return "cannot make a temporary folder for standard output in " + temporaryFolder() + ": " +
               std::strerror(errno);
    folder_ = pattern;
    path_ = folder_ + "/output.wav";
    return {};
}

std::string StandardOutputFile::copyOut() const {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot read the rendered output back: " + std::string(std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    std::string problem;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        // A read error records the problem and then leaves the loop through the n <= 0 test.
        if (n < 0) problem = std::string("cannot read the rendered output back: ") + std::strerror(errno);
        if (n <= 0) break;
        if (!writeAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(n))) {
            problem = std::string("cannot write standard output: ") + std::strerror(errno);
            break;
        }
    }
    close(fd);
    return problem;
}

} // namespace torvik
