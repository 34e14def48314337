// torvik-validate: checks model folders and saved states or program files before a host or the
// renderer meets them.
//   torvik-validate PATH...   (a folder is a model folder, a file a saved state or "qix" document)
// Prints one line for each file checked; exits 0 when everything can be used, 1 when anything
// cannot, 2 on a usage error.
#include "tools/validate/Validation.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace torvik;

namespace {

const char* usage() {
    return "usage: torvik-validate PATH...\n"
           "A folder is checked as a model folder (every file loaded into its block), a file as a saved\n"
           "state or \"qix\" program document. Exit status: 0 all usable, 1 something is not, 2 usage.\n";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "-h" || a == "--help") {
            std::fputs(usage(), stdout);
            return 0;
        }
        if (a.rfind("-", 0) == 0 && a.size() > 1) {
            std::fprintf(stderr, "torvik-validate: unknown option %s\n%s", a.c_str(), usage());
            return 2;
        }
        paths.push_back(a);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "torvik-validate: give at least one model folder or program file\n%s", usage());
        return 2;
    }

    int refused = 0, checked = 0;
    auto report = [&](const Finding& f) {
        ++checked;
        if (f.problem.empty()) {
            std::printf("ok       %s\n", f.subject.c_str());
        } else {
            ++refused;
            std::printf("REFUSED  %s: %s\n", f.subject.c_str(), f.problem.c_str());
        }
    };
    for (const std::string& path : paths) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (const Finding& f : validateModelFolder(path)) report(f);
            for (const std::string& line : coverageOf(path)) std::printf("         %s\n", line.c_str());
        } else {
            report(validateProgramFile(path));
        }
    }
    std::printf("%d checked, %d refused\n", checked, refused);
    return refused == 0 ? 0 : 1;
}
