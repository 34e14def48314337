// torvik-validate in a build without the plug-in (the sanitizer and fuzzing builds): the hosting
// framework is not compiled in, so a plug-in binary is refused with a line saying why.
#include "tools/validate/PluginValidation.h"

namespace torvik::validate {

bool pluginHostingBuiltIn() { return false; }

bool validatePlugin(const std::string& path, const PluginOptions&, std::FILE* out) {
    std::fprintf(out, "FAIL     %s: this build hosts no plug-ins (configured with TORVIK_BUILD_PLUGIN=OFF)\n",
                 path.c_str());
    return false;
}

} // namespace torvik::validate
