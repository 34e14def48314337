// The embedded images decode to the sizes and frame layouts the controls are built for.
#include <BinaryData.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

namespace torvik {
namespace {

// One embedded image: the decoder format name it must report, its size in pixels, and how many
// equal-height frames are stacked top to bottom in it.
struct Artwork {
    const char* name;
    const char* data;
    int size;
    const char* format;
    int width, height, frames;
};

TEST(Artwork, EmbeddedImagesDecodeToTheirStrips) {
    // The image formats and ImageCache run inside the JUCE GUI context that this object sets up
    // for the test's scope and tears down at its end.
    const juce::ScopedJuceInitialiser_GUI gui;
    using namespace BinaryData;
    // Each frame's height is the image height over frames, and it matches a control's height:
    // 736/2 and 8832/24 give 368, 44/2 gives 22, 145/5 gives 29, and 391/17, 345/15 and 1150/50
    // all give 23.
    const std::vector<Artwork> images = {
        {"page", page_png, page_pngSize, "PNG", 460, 736, 2},
        {"switch", switch_png, switch_pngSize, "PNG", 37, 44, 2},
        {"gain bar", gain_bar_png, gain_bar_pngSize, "PNG", 208, 391, 17},
        {"tone bar", tone_bar_png, tone_bar_pngSize, "PNG", 208, 345, 15},
        {"oversampling", oversampling_png, oversampling_pngSize, "PNG", 152, 145, 5},
        {"tube", tube_jpg, tube_jpgSize, "JPEG", 460, 8832, 24},
        {"blurred tube", tube_blurred_jpg, tube_blurred_jpgSize, "JPEG", 460, 8832, 24},
        {"level bar", level_bar_png, level_bar_pngSize, "PNG", 208, 1150, 50},
        {"light outline 0", outline_light_0_png, outline_light_0_pngSize, "PNG", 74, 21, 1},
        {"dark outline 0", outline_dark_0_png, outline_dark_0_pngSize, "PNG", 74, 21, 1},
        {"light outline 1", outline_light_1_png, outline_light_1_pngSize, "PNG", 76, 21, 1},
        {"dark outline 1", outline_dark_1_png, outline_dark_1_pngSize, "PNG", 76, 21, 1},
    };
    for (const Artwork& a : images) {
        // With no internal copy, the stream reads the embedded bytes where they lie.
        juce::MemoryInputStream stream(a.data, static_cast<size_t>(a.size), false);
        // The format is found from the bytes themselves; a null result means no registered format
        // knows them, and the ASSERT ends the whole test there.
        juce::ImageFileFormat* format = juce::ImageFileFormat::findImageFormatForStream(stream);
        ASSERT_NE(format, nullptr) << a.name;
        EXPECT_EQ(format->getFormatName(), a.format) << a.name;
        const juce::Image image = juce::ImageCache::getFromMemory(a.data, a.size);
        ASSERT_TRUE(image.isValid()) << a.name;
        EXPECT_EQ(image.getWidth(), a.width) << a.name;
        EXPECT_EQ(image.getHeight(), a.height) << a.name;
        // Fails if the height is not a whole number of frames, such as 392 rows split into 17.
        EXPECT_EQ(image.getHeight() % a.frames, 0) << a.name << ": frames without a remainder";
        // A PNG must carry an alpha channel and a JPEG must not, so the check is the equality of
        // the two.
        EXPECT_EQ(image.hasAlphaChannel(), juce::String(a.format) == "PNG") << a.name;
    }
}

// The first frame of every bar is empty, so a bar at zero shows only the page behind it.
TEST(Artwork, BarsStartEmpty) {
    const juce::ScopedJuceInitialiser_GUI gui;
    using namespace BinaryData;
    // Only the three bars, each with 23-row frames, go through this check.
    for (const auto& [data, size] :
         {std::pair{gain_bar_png, gain_bar_pngSize}, std::pair{tone_bar_png, tone_bar_pngSize},
          std::pair{level_bar_png, level_bar_pngSize}}) {
        const juce::Image bar = juce::ImageCache::getFromMemory(data, size);
        // Rows 0 to 22 are exactly the first frame; any pixel that is not fully transparent fails.
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < bar.getWidth(); ++x) ASSERT_EQ(bar.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
        // and the last one spans the whole width over rows 6..16
        const int last = bar.getHeight() - 23;
        // Column 207 is the rightmost of 208, and row 11 lies inside the lit rows 6..16.
        EXPECT_GT(bar.getPixelAt(207, last + 11).getAlpha(), 0);
        // Rows 5 and 17 lie just outside the lit span and must stay transparent.
        EXPECT_EQ(bar.getPixelAt(207, last + 5).getAlpha(), 0);
        EXPECT_EQ(bar.getPixelAt(207, last + 17).getAlpha(), 0);
    }
}

} // namespace
} // namespace torvik
