// torvik-validate: checks model folders and saved states or program files before a host or the
// renderer meets them.
//   torvik-validate PATH...   (a folder is a model folder, a file a saved state or "qix" document)
// Prints one line for each file checked; exits 0 when everything can be used, 1 when anything
// cannot, 2 on a usage error.
#include "tools/common/CommandLine.h"
#include "tools/validate/Validation.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace torvik;

int main(int argc, char** argv) {
    std::vector<std::string> paths;
    CLI::App app{"Checks model folders (every file loaded into its block) and saved states or \"qix\" program "
                 "documents (a file). Exit status: 0 all usable, 1 something is not, 2 usage.", "torvik-validate"};
    tools::addVersionFlag(app);
    app.add_option("PATH", paths, "model folders and program files")->required();
    if (const auto status = tools::parseCommandLine(app, argc, argv)) return *status;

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
