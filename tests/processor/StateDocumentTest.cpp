// The state document: the exact text written, round trips, and what malformed blocks do.
#include "ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace torvik {
namespace {

using namespace fixtures;
namespace fs = std::filesystem;

std::string defaultProgramText(int number) {
    return "<program programname=\"" + std::to_string(number) +
           " default\" model=\"-0.5\" in=\"0.5\" out=\"0.5\" stro=\"-0.5\" gain=\"0.5\" trbl=\"0.5\" "
           "mdl=\"0.5\" bas=\"0.5\" ovrsmplng=\"0\" showset=\"-0.5\"/>";
}

// Wraps text the way the processor frames a state block: four magic bytes, the length as a
// little-endian 32-bit word, the text, then one zero byte. lengthAdjust stores a wrong length on
// purpose. For example, "<qix cprog=\"1\"/>" is 16 characters, so -16 stores 0 and -100 gives -84,
// which the cast to uint32 turns into a value near 2^32.
juce::MemoryBlock blockOf(const std::string& text, int lengthAdjust = 0) {
    juce::MemoryBlock block;
    const auto length = static_cast<juce::uint32>(static_cast<int>(text.size()) + lengthAdjust);
    const unsigned char header[8] = {0x56,
                                     0x43,
                                     0x32,
                                     0x21,
                                     static_cast<unsigned char>(length & 0xFF),
                                     static_cast<unsigned char>((length >> 8) & 0xFF),
                                     static_cast<unsigned char>((length >> 16) & 0xFF),
                                     static_cast<unsigned char>(length >> 24)};
    block.append(header, 8);
    block.append(text.data(), text.size());
    // Appending one byte of the empty literal adds its terminating zero, which the written format
    // ends with.
    block.append("", 1);
    return block;
}

// Skips the 8-byte header and drops the trailing zero, so the block must hold at least 9 bytes;
// the caller asserts that first.
std::string textOf(const juce::MemoryBlock& block) {
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

// Every malformed case goes through here, so the size passed is always the block's real size.
void apply(TorvikPreampAudioProcessor& p, const juce::MemoryBlock& block) {
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// The written block must match byte for byte: the header, a length that counts only the text (size
// minus 8 header bytes and 1 terminator), and twelve untouched programs whose names count from 1.
TEST(StateDocument, DefaultBankIsWrittenExactly) {
    auto p = makeProcessor();
    juce::MemoryBlock block;
    p->getStateInformation(block);
    std::string expected = "<qix cprog=\"0\" version=\"1\"><programs>";
    for (int k = 1; k <= 12; ++k) expected += defaultProgramText(k);
    expected += "</programs></qix>";
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    EXPECT_EQ(bytes[0], 0x56);
    EXPECT_EQ(bytes[1], 0x43);
    EXPECT_EQ(bytes[2], 0x32);
    EXPECT_EQ(bytes[3], 0x21);
    // The top byte is widened to uint32 before the 24-bit shift, so a byte of 0x80 or more cannot
    // reach the sign bit of int.
    const juce::uint32 length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<juce::uint32>(bytes[7]) << 24;
    EXPECT_EQ(length, block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);
    EXPECT_EQ(textOf(block), expected);
}

// Exact binary fractions print short, but a float widened to double prints its full expansion, as
// 0.3f shows, so no digits of the stored float are lost.
TEST(StateDocument, NumbersInGeneralNotation) {
    EXPECT_EQ(formatStateNumber(0.5), "0.5");
    EXPECT_EQ(formatStateNumber(-0.5), "-0.5");
    EXPECT_EQ(formatStateNumber(0.0), "0");
    EXPECT_EQ(formatStateNumber(0.0625), "0.0625");
    EXPECT_EQ(formatStateNumber(static_cast<double>(0.3f)), "0.30000001192092895508");
    EXPECT_EQ(formatStateNumber(1.0), "1");
}

TEST(StateDocument, RoundTripKeepsEveryNameAndValue) {
    auto source = makeProcessor();
    // The names cover XML special characters, an empty name, non-ASCII text, blanks at both ends,
    // and a tab and newline, so escaping and whitespace handling are checked on the way back.
    const char* names[] = {"Clean",
                           "Crunch <&> \"quoted\" 'single'",
                           "",
                           "Äther – ☃",
                           "x",
                           "  spaced  ",
                           "Lead",
                           "Rhythm",
                           "Tab\tand newline\n",
                           "10",
                           "eleven",
                           "twelve"};
    for (int program = 0; program < 12; ++program) {
        source->setCurrentProgram(program);
        source->changeProgramName(program, juce::String::fromUTF8(names[program]));
        // Every parameter at a value depending on the program; levels at awkward fractions.
        for (int index = 0; index < kParameterCount; ++index) {
            // Values cycle through thirteen steps from -0.25 upward. For example, program 2 and
            // index 1 give (14 + 3) % 13 = 4, so 4/12 - 0.25 ≈ 0.083. Input and output take 0.31
            // plus 0.013 per program instead.
            const float x = static_cast<float>((program * 7 + index * 3) % 13) / 12.0f - 0.25f;
            source->setHostValue(index, index == kInput || index == kOutput ? 0.013f * program + 0.31f : x);
        }
    }
    // A current program other than 0 makes the test show that cprog is restored.
    source->setCurrentProgram(7);
    juce::MemoryBlock block;
    source->getStateInformation(block);

    auto target = makeProcessor();
    apply(*target, block);
    EXPECT_EQ(target->getCurrentProgram(), 7);
    for (int program = 0; program < 12; ++program) {
        EXPECT_EQ(target->getProgramName(program), juce::String::fromUTF8(names[program])) << program;
        // internalValue reads the current program, so both processors are switched before each
        // comparison.
        source->setCurrentProgram(program);
        target->setCurrentProgram(program);
        for (int index = 0; index < kParameterCount; ++index)
            EXPECT_EQ(target->internalValue(index), source->internalValue(index)) << program << " " << index;
    }
}

TEST(StateDocument, ReadingAppliesTheCurrentProgramAndBroadcastsOnce) {
    RecordingEvents events;
    auto p = makeProcessor(2, 2, &events);
    std::string text = "<qix cprog=\"3\" version=\"1\"><programs>";
    for (int k = 1; k <= 12; ++k) text += "<program programname=\"p\" gain=\"1\" ovrsmplng=\"0.25\" model=\"0.5\"/>";
    text += "</programs></qix>";
    // Drops the events from construction, so only those caused by reading the block are counted.
    events.take();
    // The block holds program 3 with gain 1 and oversampling 0.25, so the counted events show gain
    // at its top of 16 and the step that 0.25 selects in the loaded file's name. Reading the block
    // loads eight times and broadcasts a change exactly once, as the last event.
    apply(*p, blockOf(text));
    EXPECT_EQ(p->getCurrentProgram(), 3);
    EXPECT_EQ(events.count("load"), 8);
    EXPECT_EQ(events.count("load c0 b3 torvikpre_rsd_b3_pca.dat.88200"), 1);
    EXPECT_EQ(events.count("gain c1 b2 16"), 1);
    EXPECT_EQ(events.count("change"), 1);
    EXPECT_EQ(events.log.back(), "change");
}

// Program 5 is made recognisable first, so that a change to the bank shows.
struct Marked {
    // The events are declared before p, so they are built first and outlive the processor that
    // holds a pointer to them.
    RecordingEvents events;
    std::unique_ptr<TorvikPreampAudioProcessor> p = makeProcessor(2, 2, &events);
    // Program 5 becomes current and programs 0 and 1 get marker names, so a test can see whether
    // the index or the bank moved. The events are then drained, leaving the log empty.
    Marked() {
        p->setCurrentProgram(5);
        p->changeProgramName(0, "mark0");
        p->changeProgramName(1, "mark1");
        events.take();
    }
    // Reads the two marker names and puts back the current program it found.
    bool bankUntouched() {
        const int current = p->getCurrentProgram();
        const bool names = p->getProgramName(0) == "mark0" && p->getProgramName(1) == "mark1";
        p->setCurrentProgram(current);
        return names;
    }
};

TEST(StateDocument, UndecodableBlocksChangeNothingButTheCurrentIndex) {
    struct Case {
        const char* what;
        juce::MemoryBlock block;
    };
    std::string deep;
    // Twenty thousand open elements with no closing tags.
    for (int k = 0; k < 20000; ++k) deep += "<a>";
    std::string wideButShallow = "<qix cprog=\"2\"><programs>";
    // The "/>" inside each attribute value must not be read as the end of a tag. Three thousand
    // siblings are still shallow and must parse.
    for (int k = 0; k < 3000; ++k) wideButShallow += "<other x=\"/>\"/>";
    wideButShallow += "</programs></qix>";
    // Every case must be rejected. Each one covers a separate way in: a short or absent header, a
    // bad magic byte, lengths that are zero or wrap, text that is not XML or not a qix root,
    // nesting deep enough to exhaust a recursive reader, bad UTF-8, and entity expansion.
    const Case cases[] = {
        {"empty", juce::MemoryBlock()},
        {"eight bytes", juce::MemoryBlock("\x56\x43\x32\x21\x05\x00\x00\x00", 8)},
        {"wrong magic",
         [] {
             auto b = blockOf("<qix cprog=\"1\"/>");
             static_cast<char*>(b.getData())[0] = 0x57;
             return b;
         }()},
        {"zero length", blockOf("<qix cprog=\"1\"/>", -16)},
        {"negative length", blockOf("<qix cprog=\"1\"/>", -100)},
        {"not XML", blockOf("just some text")},
        {"broken XML", blockOf("<qix cprog=\"1\"><programs>")},
        {"wrong root", blockOf("<bank cprog=\"1\"><programs><program programname=\"z\"/></programs></bank>")},
        {"deep nesting", blockOf("<qix>" + deep)},
        {"nesting hidden in quotes", blockOf("<qix a=\"/>/>/>/>\">" + deep)},
        {"malformed UTF-8", blockOf("<qix cprog=\"1\xe6\xe6\xe6\xe6\"><programs><program/></programs></qix>")},
        {"truncated UTF-8", blockOf("<qix cprog=\"1\"><programs><program programname=\"\xe6\"/></programs></qix>")},
        {"instruction inside the root", blockOf("<qix cprog=\"1\"><programs><?pi x?>text</programs></qix>")},
        {"unterminated declaration", blockOf("<?xml version=\"1.0\"<qix cprog=\"1\"/>")},
        {"self-expanding entity", blockOf("<!DOCTYPE qix [<!ENTITY a \"&a;&a;\">]><qix cprog=\"1\">&a;</qix>")},
        {"entity bomb", blockOf("<!doctype qix [<!ENTITY a \"<qix/><qix/>\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
                                "<qix cprog=\"1\"><programs>&b;&b;&b;&b;</programs></qix>")},
    };
    for (const Case& c : cases) {
        Marked m;
        apply(*m.p, c.block);
        // A rejected block still resets the current index from 5 to 0, while the log stays empty
        // and the names keep their marks.
        EXPECT_EQ(m.p->getCurrentProgram(), 0) << c.what;
        EXPECT_TRUE(m.events.log.empty()) << c.what;
        EXPECT_TRUE(m.bankUntouched()) << c.what;
    }
    Marked m;
    // A null pointer with a nonzero size must be handled in the same way, resetting only the
    // index.
    m.p->setStateInformation(nullptr, 100);
    EXPECT_EQ(m.p->getCurrentProgram(), 0);

    // Many siblings are not deep nesting.
    Marked wide;
    apply(*wide.p, blockOf(wideButShallow));
    EXPECT_EQ(wide.p->getCurrentProgram(), 2);
}

// Accepted documents that lack parts. Tag and attribute names match in any case. Only a programs
// element that is the first child is read. A program without programname is called "Not Saved".
// cprog falls back to 0 outside 0..11 or when it is not a number, and leading blanks, a plus sign
// and trailing text are allowed. An XML declaration is accepted. Every case loads eight times and
// broadcasts once.
TEST(StateDocument, PartialDocuments) {
    struct Case {
        const char* what;
        std::string text;
        int currentProgram;
        const char* name0;
        const char* name1;
    };
    const Case cases[] = {
        {"upper-case root", "<QIX CPROG=\"4\"><PROGRAMS><Program ProgramName=\"up\"/></PROGRAMS></QIX>", 4, "up",
         "mark1"},
        {"no children", "<qix cprog=\"2\"/>", 2, "mark0", "mark1"},
        {"first child not programs", "<qix cprog=\"2\"><other/><programs><program programname=\"z\"/></programs></qix>",
         2, "mark0", "mark1"},
        {"one program", "<qix cprog=\"1\"><programs><program programname=\"only\"/></programs></qix>", 1, "only",
         "mark1"},
        {"no programname", "<qix><programs><program gain=\"1\"/></programs></qix>", 0, "Not Saved", "mark1"},
        {"empty programname", "<qix><programs><program programname=\"\"/></programs></qix>", 0, "", "mark1"},
        {"other elements skipped",
         "<qix><programs><x/><program programname=\"a\"/><y/><program programname=\"b\"/></programs></qix>", 0, "a",
         "b"},
        {"cprog 12", "<qix cprog=\"12\"/>", 0, "mark0", "mark1"},
        {"cprog -1", "<qix cprog=\"-1\"/>", 0, "mark0", "mark1"},
        {"cprog huge", "<qix cprog=\"99999999999999999999\"/>", 0, "mark0", "mark1"},
        {"cprog text", "<qix cprog=\"abc\"/>", 0, "mark0", "mark1"},
        {"cprog with blanks and tail", "<qix cprog=\"  +3x\"/>", 3, "mark0", "mark1"},
        {"with declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qix cprog=\"6\"/>", 6, "mark0", "mark1"},
    };
    for (const Case& c : cases) {
        Marked m;
        apply(*m.p, blockOf(c.text));
        EXPECT_EQ(m.p->getCurrentProgram(), c.currentProgram) << c.what;
        EXPECT_EQ(m.p->getProgramName(0), juce::String::fromUTF8(c.name0)) << c.what;
        EXPECT_EQ(m.p->getProgramName(1), juce::String::fromUTF8(c.name1)) << c.what;
        EXPECT_EQ(m.events.count("load"), 8) << c.what;
        EXPECT_EQ(m.events.count("change"), 1) << c.what;
    }
}

// Programs beyond the twelfth are ignored. Each gain is k/16, which std::to_string prints exactly
// because it has at most four decimals, and it is stored as k on the 0..16 gain scale.
TEST(StateDocument, FourteenProgramsFillTwelve) {
    std::string text = "<qix><programs>";
    for (int k = 0; k < 14; ++k)
        text += "<program programname=\"n" + std::to_string(k) + "\" gain=\"" + std::to_string(k / 16.0) + "\"/>";
    text += "</programs></qix>";
    Marked m;
    apply(*m.p, blockOf(text));
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(m.p->getProgramName(k), "n" + juce::String(k));
        m.p->setCurrentProgram(k);
        EXPECT_EQ(m.p->internalValue(kGain), static_cast<float>(k));
    }
}

TEST(StateDocument, ValuesAreReadStoredAndClamped) {
    struct Case {
        const char* attributes;
        float expected[kParameterCount]; // tube, in, gain, treble, middle, bass, out, os, stereo, show
    };
    const Case cases[] = {
        {"", {0, 24.5f, 8, 7, 7, 7, 24.5f, 0, 0, 0}},
        {"model=\"0.5\" stro=\"0.5\" showset=\"0.5\"", {1, 24.5f, 8, 7, 7, 7, 24.5f, 0, 1, 1}},
        {"model=\"-0.5\" stro=\"0\" showset=\"-0.5\"", {0, 24.5f, 8, 7, 7, 7, 24.5f, 0, 0, 0}},
        {"in=\"1\" out=\"0\" gain=\"0.0625\" trbl=\"1\" mdl=\"0\" bas=\"0.5\" ovrsmplng=\"0.75\"",
         {0, 49, 1, 14, 0, 7, 0, 3, 0, 0}},
        {"IN=\" 0.5\" Gain=\"+1\" TRBL=\"1e-1\" mdl=\".5\" bas=\"abc\" out=\"0.5xyz\"",
         {0, 24.5f, 16, 1, 7, 0, 24.5f, 0, 0, 0}},
        {"model=\"7\" in=\"3\" out=\"-2\" gain=\"99\" trbl=\"-1\" ovrsmplng=\"2\" stro=\"-9\" showset=\"1e300\"",
         {1, 49, 16, 0, 7, 7, 0, 4, 0, 1}},
        {"gain=\"nan\" in=\"inf\" out=\"1e999\"", {0, 0, 0, 7, 7, 7, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Marked m;
        apply(*m.p, blockOf(std::string("<qix><programs><program ") + c.attributes + "/></programs></qix>"));
        for (int index = 0; index < kParameterCount; ++index)
            EXPECT_EQ(m.p->internalValue(index), c.expected[index]) << c.attributes << " parameter " << index;
        EXPECT_TRUE(m.p->modelsReady()) << c.attributes;
    }
}

// A length word far past the data does not reject the block; the text that is present is read and
// cprog 9 is applied.
TEST(StateDocument, LengthFieldLongerThanTheBlockReadsWhatIsThere) {
    Marked m;
    apply(*m.p, blockOf("<qix cprog=\"9\"/>", 1000));
    EXPECT_EQ(m.p->getCurrentProgram(), 9);
}

// Example states for the state document fuzzer, written where the test script seeds it from.
TEST(StateDocument, WritesFuzzSeeds) {
    // Seeds go under TORVIK_TEST_OUTPUT when it is set, otherwise under the test framework's
    // temporary folder.
    const char* base = std::getenv("TORVIK_TEST_OUTPUT");
    const fs::path dir = fs::path(base != nullptr ? base : ::testing::TempDir()) / "fuzz-seeds" / "state";
    fs::create_directories(dir);
    auto p = makeProcessor();
    juce::MemoryBlock state;
    p->getStateInformation(state);
    std::vector<std::pair<std::string, juce::MemoryBlock>> seeds = {{"default.bin", state}};
    p->changeProgramName(3, "Crunch <&> \"x\"");
    p->setCurrentProgram(3);
    for (int index = 0; index < kParameterCount; ++index) p->setHostValue(index, 0.07f * index);
    p->getStateInformation(state);
    seeds.push_back({"edited.bin", state});
    seeds.push_back({"upper.bin", blockOf("<QIX CPROG=\"4\"><PROGRAMS><PROGRAM GAIN=\"1\"/></PROGRAMS></QIX>")});
    seeds.push_back(
        {"declaration.bin", blockOf("<?xml version=\"1.0\"?><qix cprog=\"1\"><programs><program/></programs></qix>")});
    // The header claims five bytes of text but only one follows.
    seeds.push_back({"short.bin", juce::MemoryBlock("\x56\x43\x32\x21\x05\x00\x00\x00\x3c", 9)});
    // Plain program documents, which the fuzzer also wraps as a program file, and elements at and
    // just over the attribute limit, where a reader's cost per attribute shows.
    const std::string plain = "<qix cprog=\"2\"><programs><program gain=\"5\" name=\"Lead\"/></programs></qix>";
    seeds.push_back({"plain-document.xml", juce::MemoryBlock(plain.data(), plain.size())});
    // Elements with 64 and 65 attributes sit at the attribute limit and just over it, on both the
    // root and a program.
    for (int count : {64, 65}) {
        std::string attributes;
        for (int k = 0; k < count; ++k) attributes += " a" + std::to_string(k) + "=\"" + std::to_string(k) + "\"";
        const std::string text = "<qix" + attributes + "><programs><program" + attributes + "/></programs></qix>";
        seeds.push_back({"attributes-" + std::to_string(count) + ".xml", juce::MemoryBlock(text.data(), text.size())});
    }
    for (const auto& [name, block] : seeds) {
        juce::File((dir / name).string()).replaceWithData(block.getData(), block.getSize());
        EXPECT_TRUE(fs::exists(dir / name));
    }
}

// A bank a host saved from the VST 2.4 plug-in as released (1.3.0, before its parameters were the
// framework's parameter objects): program 4 with every parameter moved and renamed, program 8 with
// another gain and a name in the host's 8-bit text, program 4 current. Today's processor restores
// it whole and saves it again byte for byte.
TEST(StateDocument, BankSavedByTheReleasedPluginRestoresAndSavesUnchanged) {
    std::ifstream in(std::string(TORVIK_TEST_DATA_DIR) + "/bank-saved-by-1.3.0-vst2.bin", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size check stops a missing or different file from passing as the saved bank.
    ASSERT_EQ(saved.size(), 1913u);
    auto p = makeProcessor();
    p->setStateInformation(saved.data(), static_cast<int>(saved.size()));

    EXPECT_EQ(p->getCurrentProgram(), 3);
    EXPECT_EQ(p->getProgramName(3), "Crunch & <lead>");
    EXPECT_EQ(p->getProgramName(7), juce::CharPointer_UTF8("Full \xc3\x83\xc2\xa9"));
    // Input 0.3 of 49 and output 36.75 (0.75 of 49) come from fractions of the level range, and
    // oversampling step 2 gives the factor of 4 checked below.
    const float program4[kParameterCount] = {1, 0.3f * 49.0f, 13, 0, 14, 4, 36.75f, 2, 1, 1};
    for (int index = 0; index < kParameterCount; ++index) {
        EXPECT_EQ(p->internalValue(index), program4[index]) << index;
        // The host-facing value must also match what the internal value maps back to, not just the
        // stored value.
        EXPECT_EQ(p->getParameters()[index]->getValue(), reportedFromInternal(index, program4[index])) << index;
    }
    EXPECT_EQ(p->programValue(7, kGain), 16.0f);
    EXPECT_EQ(p->currentOversamplingFactor(), 4);

    juce::MemoryBlock again;
    p->getStateInformation(again);
    // Saving again must reproduce the original bytes exactly, including the legacy name's encoding
    // and the number formatting.
    EXPECT_EQ(std::string(static_cast<const char*>(again.getData()), again.getSize()), saved);
}

// Reading defaultBankText through the same document reader must give the twelve default programs
// that a freshly built processor holds.
TEST(StateDocument, DefaultBankTextIsTheConstructorsBank) {
    std::unique_ptr<juce::XmlElement> document = juce::parseXML(juce::String::fromUTF8(defaultBankText()));
    ASSERT_NE(document, nullptr);
    const std::optional<BankFromDocument> bank = readBankDocument(*document);
    ASSERT_TRUE(bank.has_value());
    ASSERT_EQ(bank->programs.size(), 12u);
    const float defaults[kParameterCount] = {0, 24.5f, 8, 7, 7, 7, 24.5f, 0, 0, 0};
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(bank->programs[k].name, juce::String(static_cast<int>(k) + 1) + " default");
        for (int index = 0; index < kParameterCount; ++index)
            EXPECT_EQ(bank->programs[k].values[index], defaults[index]);
    }
}

} // namespace
} // namespace torvik
