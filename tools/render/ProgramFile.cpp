/*
 * Loads a program file into `block` as a state block. A file in state-block form is kept as read,
 * while any other text is first wrapped into one by `writeStateBlock`. Both kinds then go through
 * `readStateBlock` and must pass `readBankDocument`. Each refusal sets `error` to a one-line
 * reason.
 */
#include "tools/render/ProgramFile.h"

#include "processor/GuardedXml.h"
#include "processor/StateDocument.h"

#include <filesystem>

namespace torvik {

bool readProgramFile(const std::string& path, juce::MemoryBlock& block, std::string& error) {
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    // Relative paths are resolved against the working directory, as the `std::filesystem` check
    // above also does.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    // A state block is the document, its length and magic number and a zero byte.
    if (type == std::filesystem::file_type::regular &&
        file.getSize() > static_cast<juce::int64>(XmlLimits{}.maxBytes) + 9) {
        error = "the program file " + path + " cannot be read: it is larger than any bank document";
        return false;
    }
    if (type != std::filesystem::file_type::regular || !file.loadFileAsData(block)) {
        error = "cannot read the program file " + path +
                (type == std::filesystem::file_type::not_found   ? ": no such file"
                 : type == std::filesystem::file_type::directory ? ": it is a folder"
                 : type != std::filesystem::file_type::regular   ? ": not a regular file"
                                                                 : "");
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(block.getData());
    // A state block is recognised only by its four fixed leading bytes and a size above eight.
    const bool stateBlock =
        block.getSize() > 8 && bytes[0] == 0x56 && bytes[1] == 0x43 && bytes[2] == 0x32 && bytes[3] == 0x21;
    // A plain document is wrapped as it stands, so the processor reads the very text checked here.
    if (!stateBlock) {
        // Plain text gets the document limit itself, since it has no framing.
        if (block.getSize() > XmlLimits{}.maxBytes) {
            error = "the program file " + path + " cannot be read: it is larger than any bank document";
            return false;
        }
        const std::string text(static_cast<const char*>(block.getData()), block.getSize());
        writeStateBlock(text, block);
    }
    std::string reason;
    const std::unique_ptr<juce::XmlElement> document =
        readStateBlock(block.getData(), static_cast<int>(block.getSize()), &reason);
    if (document == nullptr) {
        error = "the program file " + path +
                (stateBlock ? " is a saved state that cannot be read: " : " cannot be read: ") + reason;
        return false;
    }
    // A document that parses but is not a bank is refused too.
    if (!readBankDocument(*document)) {
        error = "the program file " + path + " is neither a saved state nor a \"qix\" document";
        return false;
    }
    return true;
}

} // namespace torvik
