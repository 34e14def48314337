# The framework's settings and the system's codecs, in one place for every target that compiles
# the framework: the processor's JUCE libraries, the plug-in (which builds its own), and through
# them the tools, tests and benches. Debian's JUCE modules come without their bundled codec and
# image libraries: the system's are linked instead.
pkg_check_modules(TORVIK_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg)

add_library(torvik_juce_settings INTERFACE)
target_compile_definitions(torvik_juce_settings INTERFACE
  JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  # Our tools keep standard error for their own messages: no framework banner in debug builds.
  JUCE_DISABLE_JUCE_VERSION_PRINTING=1)
target_link_libraries(torvik_juce_settings INTERFACE
  juce::juce_recommended_config_flags juce::pkgconfig_JUCE_IMG_LINUX_DEPS PkgConfig::TORVIK_CODECS)
