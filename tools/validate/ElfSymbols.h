#pragma once

// The function symbols of a 64-bit ELF binary, to name the code at an address of a loaded copy:
// the full symbol table where the binary keeps one, else the dynamic one. A file that cannot be
// read, is not such a binary or is damaged anywhere gives no names, never a crash.
#include <cstdint>
#include <string>
#include <vector>

namespace torvik::validate {

class ElfSymbols {
public:
    ElfSymbols() = default;
    explicit ElfSymbols(const std::string& file);
    static ElfSymbols fromBytes(const std::vector<char>& bytes);

    std::size_t size() const { return functions_.size(); }
    bool empty() const { return functions_.empty(); }

    // The demangled name of the function that holds `offset`, an address minus the load base
    // dladdr reports for the loaded copy (dli_fbase); empty where no function does.
    std::string nameAt(std::uintptr_t offset) const;

private:
    struct Function {
        std::uint64_t start = 0, size = 0;
        std::string name; // as the table holds it (mangled)
    };
    void read(const std::vector<char>& bytes);

    std::vector<Function> functions_; // by start
    std::uint64_t firstPage_ = 0;     // the address dli_fbase stands for
};

// A demangled name without its parameter list, return type and template arguments:
// "juce::AudioBuffer<float>::setSize(int, int, bool, bool, bool)" -> "juce::AudioBuffer<>::setSize".
std::string shortFunctionName(const std::string& demangled);

} // namespace torvik::validate
