#pragma once

// Which plug-in format a path holds, by its name alone: a .vst3 or .lv2 bundle (a folder), or a
// VST 2.4 shared object (a .so file).
#include <string>

namespace torvik::validate {

enum class PluginFormatKind { none, vst3, lv2, vst2 };

PluginFormatKind pluginFormatOf(const std::string& path);
const char* formatName(PluginFormatKind kind);

} // namespace torvik::validate
