// torvik-modelbuilder: derives the model data set (every file of both tube families) from the
// circuit and the triode law, trained against the exact solve of each block.
#include "model/ModelFileNames.h"
#include "tools/common/CommandLine.h"
#include "tools/modelbuilder/ModelSetBuilder.h"
#include "tools/modelbuilder/Parallel.h"

#include <Eigen/Core>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace torvik;
using namespace torvik::builder;

int main(int argc, char** argv) {
    // Matrix products block their sums by the cache sizes Eigen detects, so the last bits of every
    // product, and with them where a fit ends, would depend on the machine: fix the blocking.
    Eigen::setCpuCacheSizes(32 * 1024, 1024 * 1024, 8 * 1024 * 1024);
    BuildSettings s;
    std::string family = "both";
    CLI::App app{"Derives the model data set (every file of both tube families) from the circuit and the triode "
                 "law, trained against the exact solve of each block.",
                 "torvik-modelbuilder"};
    tools::addVersionFlag(app);
    app.add_option("--out", s.outputFolder, "the folder to write the model files to")->required();
    app.add_flag("--quick", s.quick, "the quick set: fewer rates, fresh tubes only, brief fits");
    app.add_option("--family", family, "tube families to build")
        ->capture_default_str()
        ->check(CLI::IsMember({"fresh", "aged", "both"}));
    app.add_option("--threads", s.threads, "worker threads")->capture_default_str()->check(CLI::Range(1, 256));
    app.add_option("--report", s.reportFolder, "folder for a text report of every network's error");
    app.add_option("--seed", s.seed,
                   "where the fits start and which points they sample (another seed, another set of "
                   "networks of the same quality)")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1000000u));
    if (const auto status = tools::parseCommandLine(app, argc, argv)) return *status;
    if (family == "fresh") s.families = {TubeFamily::Fresh};
    else if (family == "aged") s.families = {TubeFamily::Aged};
    if (s.quick) {
        s.rates = RateSet::quick();
        if (family == "both") s.families = {TubeFamily::Fresh};
    }
    mkdir(s.outputFolder.c_str(), 0755);
    if (!s.reportFolder.empty()) mkdir(s.reportFolder.c_str(), 0755);

    // The families side by side: each family's stages leave a thread idle now and then (one
    // block's fits take longer than the other's), which the other family's work fills.
    std::vector<FamilyReport> reports(s.families.size());
    std::vector<char> built(s.families.size(), 0);
    parallelFor(int(s.families.size()), s.threads > 1 ? int(s.families.size()) : 1,
                [&](int k) { built[k] = buildFamily(s.families[k], s, reports[k]); });
    for (std::size_t k = 0; k < s.families.size(); ++k) {
        if (!built[k]) return tools::kWorkFailed;
        const FamilyReport& report = reports[k];
        std::fprintf(stderr, "%s: %zu files in %.1f s\n", tubeFamilyTag(report.family), report.files.size(),
                     report.seconds);
        if (!s.reportFolder.empty())
            writeReport(s.reportFolder + "/networks-" + tubeFamilyTag(report.family) + ".txt", report);
    }
    return 0;
}
