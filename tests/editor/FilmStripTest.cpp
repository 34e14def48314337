// The two image controls: which frame a film-strip knob shows for a value, and what both draw.
#include "editor/FilmStripKnob.h"
#include "editor/ImageToggleButton.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvik {
namespace {

// Components want the framework's message thread, as in a plug-in.
class FilmStripKnobTest : public ::testing::Test {
    // The initialiser lives for each test's fixture, so the framework is up before any knob or
    // button is built and torn down after it.
    juce::ScopedJuceInitialiser_GUI gui;
};
class ImageToggleButtonTest : public ::testing::Test {
    juce::ScopedJuceInitialiser_GUI gui;
};

// One table row: the slider's range and step, the strip's frame count, the value set on the knob,
// and the frame currentFrame must then report.
struct FrameCase {
    double minimum, maximum, step;
    int frames;
    double value;
    int frame;
};

// The frame index is truncated after double-precision arithmetic, so a quotient just short of a
// whole number shows the frame below it.
TEST_F(FilmStripKnobTest, FrameIndexTruncatesTheQuotient) {
    // Against the exact ratio (value − minimum) / (maximum − minimum) × (frames − 1), which is
    // whole at every row, most rows expect the frame below it: 1.0 in 0..12.25 gives 4 on paper
    // but expects 3, and -36 in -37..12 gives 1 but expects 0. The range ends keep theirs, and
    // 0.75 keeps 3, so 0.75 and 1.0 share frame 3.
    const std::vector<FrameCase> cases = {
        // input bar: 0..12.25 in steps of 0.25, 50 frames
        {0, 12.25, 0.25, 50, 0.0, 0},
        {0, 12.25, 0.25, 50, 0.25, 0},
        {0, 12.25, 0.25, 50, 0.5, 1},
        {0, 12.25, 0.25, 50, 1.0, 3},
        {0, 12.25, 0.25, 50, 2.0, 7},
        {0, 12.25, 0.25, 50, 4.0, 15},
        {0, 12.25, 0.25, 50, 6.75, 26},
        {0, 12.25, 0.25, 50, 8.0, 31},
        {0, 12.25, 0.25, 50, 12.25, 49},
        {0, 12.25, 0.25, 50, 0.75, 3},
        // output bar: -37..12, 50 frames
        {-37, 12, 1, 50, -37, 0},
        {-37, 12, 1, 50, -36, 0},
        {-37, 12, 1, 50, -35, 1},
        {-37, 12, 1, 50, -33, 3},
        {-37, 12, 1, 50, -29, 7},
        {-37, 12, 1, 50, -21, 15},
        {-37, 12, 1, 50, -10, 26},
        {-37, 12, 1, 50, -5, 31},
        {-37, 12, 1, 50, 12, 49},
        // tube views: 0..23, 24 frames
        {0, 23, 1, 24, 13, 12},
        {0, 23, 1, 24, 0, 0},
        {0, 23, 1, 24, 23, 23},
    };
    // A fresh image-less knob per row. The range goes in before the value because a juce::Slider
    // keeps its value inside its current range, and dontSendNotification keeps listeners out.
    for (const FrameCase& c : cases) {
        FilmStripKnob knob(nullptr, c.frames);
        knob.setRange(c.minimum, c.maximum, c.step);
        knob.setValue(c.value, juce::dontSendNotification);
        EXPECT_EQ(knob.currentFrame(), c.frame) << "range " << c.minimum << ".." << c.maximum << ", value " << c.value;
    }
}

// With maximum + 1 frames and unit steps, no frame-below effect is expected: each value, such as 3
// in 0..4, shows its own frame.
TEST_F(FilmStripKnobTest, WholeStepRangesShowTheirValue) {
    for (const int maximum : {16, 14, 4}) {
        FilmStripKnob knob(nullptr, maximum + 1);
        knob.setRange(0.0, maximum, 1.0);
        for (int v = 0; v <= maximum; ++v) {
            knob.setValue(v, juce::dontSendNotification);
            EXPECT_EQ(knob.currentFrame(), v) << "range 0.." << maximum;
        }
    }
}

// Reading the arguments as value, minimum, maximum and frame count: a zero-width range, a NaN and
// a value under the range give frame 0, and a value over it gives the last frame, 4.
TEST_F(FilmStripKnobTest, DegenerateRangesStayInsideTheStrip) {
    EXPECT_EQ(FilmStripKnob::frameIndexFor(1.0, 1.0, 1.0, 5), 0);
    EXPECT_EQ(FilmStripKnob::frameIndexFor(std::nan(""), 0.0, 1.0, 5), 0);
    EXPECT_EQ(FilmStripKnob::frameIndexFor(-1.0, 0.0, 1.0, 5), 0);
    EXPECT_EQ(FilmStripKnob::frameIndexFor(2.0, 0.0, 1.0, 5), 4);
}

TEST_F(FilmStripKnobTest, ConstructionWithAnImageSetsUpTheStrip) {
    juce::Image strip(juce::Image::ARGB, 10, 33, true); // 4 frames of 10 x 8, one spare row
    // An image makes a rotary knob with no text box over 0..1. Without one the knob keeps a left
    // text box.
    FilmStripKnob knob(&strip, 4);
    EXPECT_EQ(knob.getName(), "Slider");
    EXPECT_EQ(knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ(knob.getMinimum(), 0.0);
    EXPECT_EQ(knob.getMaximum(), 1.0);
    // The float 0.001 widened to double differs from the double 0.001, so the exact comparison
    // makes the same conversion.
    EXPECT_EQ(knob.getInterval(), static_cast<double>(0.001f));

    FilmStripKnob bare(nullptr, 4); // a plain slider
    EXPECT_EQ(bare.getTextBoxPosition(), juce::Slider::TextBoxLeft);
}

// Frame i of the strip is filled with grey level 10 * (i + 1); the spare bottom rows are white.
juce::Image numberedStrip(int width, int frameHeight, int frames, int spareRows) {
    // The image starts transparent and then every row is painted. Levels 10 × (i + 1) fit a uint8
    // only up to 25 frames, since 10 × 25 = 250.
    juce::Image strip(juce::Image::ARGB, width, frameHeight * frames + spareRows, true);
    juce::Graphics g(strip);
    for (int i = 0; i < frames; ++i) {
        const auto level = static_cast<juce::uint8>(10 * (i + 1));
        g.setColour(juce::Colour(level, level, level));
        g.fillRect(0, i * frameHeight, width, frameHeight);
    }
    g.setColour(juce::Colours::white);
    g.fillRect(0, frameHeight * frames, width, spareRows);
    return strip;
}

juce::Colour drawnCentre(juce::Component& c) {
    // Snapshots the whole component as painted and reads its middle pixel, e.g. (9, 10) for an 18
    // × 20 knob.
    const juce::Image shot = c.createComponentSnapshot(c.getLocalBounds());
    return shot.getPixelAt(shot.getWidth() / 2, shot.getHeight() / 2);
}

TEST_F(FilmStripKnobTest, DrawsTheFrameOfItsValueStretchedToItsBounds) {
    // A 6 × 23 strip: five 4-row frames at grey 10 to 50 above 3 white rows. The 18 × 20 bounds
    // scale a frame 3 times across and 5 times down.
    juce::Image strip = numberedStrip(6, 4, 5, 3);
    FilmStripKnob knob(&strip, 5);
    knob.setRange(0.0, 4.0, 1.0);
    knob.setBounds(0, 0, 18, 20); // larger than one frame: stretched
    for (int v = 0; v <= 4; ++v) {
        knob.setValue(v, juce::dontSendNotification);
        EXPECT_EQ(drawnCentre(knob).getRed(), 10 * (v + 1)) << "value " << v;
    }
    // the last frame's bottom edge, never the spare rows below it
    const juce::Image shot = knob.createComponentSnapshot(knob.getLocalBounds());
    // Row 19 is the knob's bottom row. Grey 50 shows that the source stopped at the last frame's
    // edge, while white would mean the spare rows were stretched in.
    EXPECT_EQ(shot.getPixelAt(9, 19).getRed(), 50);

    FilmStripKnob blank(nullptr, 5);
    blank.setBounds(0, 0, 6, 4);
    EXPECT_EQ(drawnCentre(blank).getAlpha(), 0);
}

class ToggleProbe : public ImageToggleButton {
public:
    using ImageToggleButton::ImageToggleButton;
    // paintButton is protected, so the subclass calls it on a fresh transparent canvas of the
    // button's size, which lets the hover and pressed flags be given without mouse events.
    juce::Colour paintedCentre(bool over, bool down) {
        juce::Image canvas(juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics g(canvas);
        paintButton(g, over, down);
        return canvas.getPixelAt(getWidth() / 2, getHeight() / 2);
    }
};

TEST_F(ImageToggleButtonTest, FrameFollowsTheToggleStateOnly) {
    // Two 5 × 3 frames at grey 10 and 20 over one white row. Off must paint frame 0 and on frame
    // 1, whatever the hover and pressed flags.
    juce::Image frames = numberedStrip(5, 3, 2, 1); // height 7: frames of 5 x 3
    ToggleProbe button(&frames, true);
    button.setBounds(0, 0, 5, 3);
    EXPECT_EQ(button.getName(), "Button");
    EXPECT_TRUE(button.getClickingTogglesState());
    for (const bool on : {false, true})
        for (const bool over : {false, true})
            for (const bool down : {false, true}) {
                button.setToggleState(on, juce::dontSendNotification);
                EXPECT_EQ(button.paintedCentre(over, down).getRed(), on ? 20 : 10)
                    << "on " << on << " over " << over << " down " << down;
            }

    ToggleProbe plain(&frames, false);
    EXPECT_FALSE(plain.getClickingTogglesState());
    // With no image the button does not toggle even when asked to, and it paints nothing.
    ToggleProbe blank(nullptr, true);
    blank.setBounds(0, 0, 5, 3);
    EXPECT_FALSE(blank.getClickingTogglesState());
    EXPECT_EQ(blank.paintedCentre(false, false).getAlpha(), 0);
}

} // namespace
} // namespace torvik
