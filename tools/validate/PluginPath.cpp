/*
 * Classifies a plug-in path only by its name and by whether it is a folder, without opening it,
 * and gives each kind a printable name.
 */
#include "tools/validate/PluginPath.h"

#include <filesystem>

namespace torvik::validate {

namespace {
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}
} // namespace

PluginFormatKind pluginFormatOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::error_code ec;
    // Trailing slashes are already stripped. A folder not named .vst3 or .lv2 is none, even one
    // named .so. A failed stat counts as no folder, so a missing "x.so" still reads as VST 2.4.
    if (std::filesystem::is_directory(p, ec)) {
        if (endsWith(p, ".vst3")) return PluginFormatKind::vst3;
        if (endsWith(p, ".lv2")) return PluginFormatKind::lv2;
        return PluginFormatKind::none;
    }
    if (endsWith(p, ".so")) return PluginFormatKind::vst2;
    return PluginFormatKind::none;
}

const char* formatName(PluginFormatKind kind) {
    switch (kind) {
    case PluginFormatKind::vst3: return "VST3";
    case PluginFormatKind::lv2: return "LV2";
    case PluginFormatKind::vst2: return "VST 2.4";
    default: return "none";
    }
}

} // namespace torvik::validate
