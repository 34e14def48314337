#include "tools/validate/PluginLoader.h"

#include "tools/validate/Vst2PluginInstance.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <regex>
#include <sstream>

namespace torvik::validate {

namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string withoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The shared object in a VST3 bundle: Contents/<arch>-linux/<name>.so.
std::string vst3Binary(const fs::path& bundle) {
    std::error_code ec;
    for (const auto& arch : fs::directory_iterator(bundle / "Contents", ec))
        if (endsWith(arch.path().filename().string(), "-linux"))
            for (const auto& f : fs::directory_iterator(arch.path(), ec))
                if (f.is_regular_file() && f.path().extension() == ".so") return f.path().string();
    return {};
}

// The plug-in's URI and binary as the bundle's manifest names them.
bool readLv2Manifest(const fs::path& bundle, std::string& uri, std::string& binary) {
    std::ifstream in(bundle / "manifest.ttl");
    std::stringstream text;
    text << in.rdbuf();
    static const std::regex plugin(R"(<([^>]+)>\s*a\s+lv2:Plugin\s*;[^.]*lv2:binary\s*<([^>]+)>)");
    std::smatch m;
    const std::string s = text.str();
    if (!std::regex_search(s, m, plugin)) return false;
    uri = m[1];
    binary = (bundle / m[2].str()).string();
    return true;
}

// The load address of the loaded object that is `file`, or null.
const void* baseOfLoaded(const std::string& file) {
    struct Search {
        std::string file;
        const void* base = nullptr;
    } search{file};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::error_code ec;
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' &&
                fs::equivalent(info->dlpi_name, s->file, ec)) {
                Dl_info dl{};
                for (int i = 0; i < info->dlpi_phnum; ++i)
                    if (info->dlpi_phdr[i].p_type == PT_LOAD &&
                        dladdr(reinterpret_cast<void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr), &dl) != 0) {
                        s->base = dl.dli_fbase;
                        return 1;
                    }
            }
            return 0;
        },
        &search);
    return search.base;
}

void runMessageLoop(int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds); }

} // namespace

PluginLoader::PluginLoader(const std::string& path, PluginFormatKind kind)
    : path_(fs::absolute(withoutTrailingSlash(path)).lexically_normal().string()), kind_(kind) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&runMessageLoop), &self) != 0) hostBase_ = self.dli_fbase;
    switch (kind_) {
    case PluginFormatKind::vst3: {
        binary_ = vst3Binary(path_);
        format_ = std::make_unique<juce::VST3PluginFormat>();
        juce::OwnedArray<juce::PluginDescription> found;
        format_->findAllTypesForFile(found, path_);
        if (found.isEmpty()) problem_ = "the framework's VST3 host finds no plug-in in the bundle";
        else description_ = *found[0];
        break;
    }
    case PluginFormatKind::lv2: {
        std::string uri;
        if (!readLv2Manifest(path_, uri, binary_)) {
            problem_ = "the bundle's manifest.ttl names no plug-in and binary";
            break;
        }
        format_ = std::make_unique<juce::LV2PluginFormat>();
        format_->searchPathsForPlugins(juce::FileSearchPath(fs::path(path_).parent_path().string()), false, false);
        juce::OwnedArray<juce::PluginDescription> found;
        format_->findAllTypesForFile(found, uri);
        if (found.isEmpty()) problem_ = "the framework's LV2 host finds no plug-in <" + uri + ">";
        else description_ = *found[0];
        break;
    }
    case PluginFormatKind::vst2: binary_ = path_; break;
    default: problem_ = "not a plug-in binary"; break;
    }
    if (!problem_.empty()) return;
    auto first = create();
    if (first == nullptr) return;
    pluginBase_ = baseOfLoaded(binary_);
    // The framework's LV2 host also reads the usual folders (~/.lv2 ...): an installed copy with
    // the same URI would be the one loaded.
    if (pluginBase_ == nullptr) problem_ = "the host loaded another binary than " + binary_ + " (an installed copy?)";
    else pluginSymbols_ = ElfSymbols(binary_);
}

PluginLoader::~PluginLoader() = default;

std::unique_ptr<juce::AudioProcessor> PluginLoader::create() {
    if (kind_ == PluginFormatKind::vst2) {
        std::string problem;
        auto instance = Vst2PluginInstance::load(binary_, problem);
        if (instance == nullptr && problem_.empty()) problem_ = problem;
        return instance;
    }
    juce::String error;
    auto instance = format_->createInstanceFromDescription(description_, 48000.0, 512, error);
    if (instance == nullptr && problem_.empty()) problem_ = "no instance: " + error.toStdString();
    return instance;
}

CodeOwner PluginLoader::ownerOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return CodeOwner::library;
    if (info.dli_fbase == pluginBase_) return CodeOwner::plugin;
    if (info.dli_fbase == hostBase_) return CodeOwner::host;
    return CodeOwner::library;
}

std::string PluginLoader::nameOf(const void* address) {
    if (const auto known = names_.find(address); known != names_.end()) return known->second;
    Dl_info info{};
    std::string name;
    if (dladdr(address, &info) != 0 && info.dli_fbase == pluginBase_)
        name = pluginSymbols_.nameAt(reinterpret_cast<std::uintptr_t>(address) -
                                     reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    return names_[address] = name;
}

PluginUnderTest PluginLoader::pluginUnderTest() {
    PluginUnderTest p;
    p.create = [this] { return create(); };
    p.ownerOf = [this](const void* address) { return ownerOf(address); };
    if (!pluginSymbols_.empty()) p.nameOf = [this](const void* address) { return nameOf(address); };
    // The framework's format wrappers, which the plug-in is built on, take the processor's
    // callback lock around every block (VST3, LV2 and VST 2.4 alike). Elsewhere only
    // AudioProcessor::suspendProcessing takes it, briefly, which our processor calls on the
    // message thread around a reload, never while holding it for the reload's length. One such
    // lock a call by the framework's code, always on the same mutex, is allowed; any other lock
    // fails.
    p.wrapperLocksPerCall = 1;
    p.idle = runMessageLoop;
    if (kind_ == PluginFormatKind::vst3) {
        // The format forbids it (process data's numSamples is at most setupProcessing's
        // maxSamplesPerBlock), and the framework's VST3 wrapper copies the host's inputs into
        // scratch channels of that size: given more, it writes past them.
        p.blocksBeyondAnnounced = false;
        p.whyNoBlocksBeyondAnnounced = "VST3 allows none";
    }
    return p;
}

} // namespace torvik::validate
