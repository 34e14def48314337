/*
 * Checks that a plug-in's editor survives being opened and closed repeatedly while another thread
 * keeps processing audio. displayProblem decides up front whether the check can run.
 * checkEditorWhileRunning then starts an audio thread that feeds a sine and watches for non-finite
 * output. Meanwhile, the calling thread opens the editor in a window, idles, and closes it three
 * times. The threads share only atomics: a stop flag, a bad-output flag and a block counter. X
 * protocol errors are counted through the process-wide handler instead of ending the process.
 */
#include "tools/validate/EditorCheck.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace torvik::validate {

namespace {

std::atomic<int> xErrors{0};

// Xlib's default answer to a protocol error ends the process. On a display without a window
// manager (a virtual frame buffer) the framework's windows ask for properties no one set; a host
// carries on, and so does this check, counting them.
int countXError(Display*, XErrorEvent*) {
    xErrors.fetch_add(1);
    return 0;
}

} // namespace

// Opens and immediately closes a connection, only to find out whether one can be made.
std::string displayProblem() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return "DISPLAY is not set";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::string("cannot open the display ") + name;
    XCloseDisplay(display);
    return {};
}

CheckResult checkEditorWhileRunning(const PluginUnderTest& plugin, const Coverage&) {
    const std::string name = "editor opened and closed while audio runs";
    if (const std::string problem = displayProblem(); !problem.empty())
        return {name, Verdict::skipped, "no display (" + problem + ")"};
    auto p = plugin.create();
    if (p == nullptr) return {name, Verdict::fail, "no instance"};
    if (!p->hasEditor()) return {name, Verdict::skipped, "the plug-in has no editor"};

    // The handler is installed before any window exists, so errors raised while the windows open
    // are counted.
    XSetErrorHandler(countXError);
    const double rate = 48000;
    const int block = 256;
    p->prepareToPlay(rate, block);
    std::atomic<bool> stop{false}, bad{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        // The buffer has as many channels as the larger of the input and output counts, because
        // processBlock works in place on a single buffer.
        juce::AudioBuffer<float> buffer(std::max(p->getTotalNumInputChannels(), p->getTotalNumOutputChannels()), block);
        juce::MidiBuffer midi;
        long n = 0;
        while (!stop.load()) {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample(ch, i, 0.5f * static_cast<float>(std::sin(0.015 * static_cast<double>(n + i))));
            p->processBlock(buffer, midi);
            n += block;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < block; ++i)
                    if (!std::isfinite(buffer.getSample(ch, i))) bad.store(true);
            blocks.fetch_add(1);
        }
    });
    const int rounds = 3;
    std::string fault;
    int width = 0, height = 0;
    // The loop stops at the first fault. width and height then hold the last round's size.
    for (int round = 0; round < rounds && fault.empty(); ++round) {
        std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditorIfNeeded());
        if (editor == nullptr) {
            fault = "the plug-in made no editor";
            break;
        }
        {
            juce::DocumentWindow window(p->getName(), juce::Colours::black, 0, true);
            window.setContentNonOwned(editor.get(), true);
            window.setVisible(true);
            plugin.idle(700); // the editor's timers and repaints run meanwhile
            width = editor->getWidth();
            height = editor->getHeight();
            window.clearContentComponent();
        }
        editor.reset();
        plugin.idle(100);
        if (width <= 0 || height <= 0) fault = "the editor has no size";
    }
    // The audio thread is stopped and joined before releaseResources, so processBlock never
    // overlaps the release.
    stop.store(true);
    audio.join();
    p->releaseResources();
    // Editor faults come first. After them come non-finite output, then an idle audio thread.
    if (bad.load() && fault.empty()) fault = "non-finite output while the editor was open";
    if (blocks.load() == 0 && fault.empty()) fault = "the audio thread processed nothing";
    if (!fault.empty()) return {name, Verdict::fail, fault};
    return {name, Verdict::pass,
            "opened and closed " + std::to_string(rounds) + " times (" + std::to_string(width) + " x " +
                std::to_string(height) + ") over " + std::to_string(blocks.load()) + " blocks" +
                (xErrors.load() > 0 ? ", " + std::to_string(xErrors.load()) + " X protocol errors let pass" : "")};
}

} // namespace torvik::validate
