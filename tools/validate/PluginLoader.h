#pragma once

// Opens a plug-in binary for the checks: a VST3 or LV2 bundle through the framework's hosting
// classes, a VST 2.4 shared object through our own host. Lives on the message thread.
#include "tools/validate/ElfSymbols.h"
#include "tools/validate/PluginChecks.h"
#include "tools/validate/PluginPath.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace torvik::validate {

class PluginLoader {
public:
    PluginLoader(const std::string& path, PluginFormatKind kind);
    ~PluginLoader();

    // Empty when an instance could be made; else why not.
    const std::string& problem() const { return problem_; }
    // The plug-in's binary inside the bundle (for the allocation and lock check's attribution).
    const std::string& binary() const { return binary_; }
    PluginUnderTest pluginUnderTest();

private:
    std::unique_ptr<juce::AudioProcessor> create();
    CodeOwner ownerOf(const void* address);
    std::string nameOf(const void* address);

    std::string path_;
    PluginFormatKind kind_;
    std::string problem_;
    std::string binary_;
    std::unique_ptr<juce::AudioPluginFormat> format_;
    juce::PluginDescription description_;
    const void* hostBase_ = nullptr;
    const void* pluginBase_ = nullptr;
    ElfSymbols pluginSymbols_;
    std::unordered_map<const void*, std::string> names_; // the same frames recur in every call
};

} // namespace torvik::validate
