// The validator's symbol reader: names functions of this test's own binary at their loaded
// addresses, falls back to the dynamic table, and gives no names (and no crash) for a damaged file.
#include "tools/validate/ElfSymbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

// Exported (the test links with its symbols in the dynamic table): found without the full table.
extern "C" __attribute__((noinline, used)) int torvikElfTestExported(int x) { return x * 3 + 1; }

namespace torvik::validate {
namespace {

// Lives in an anonymous namespace, so its symbol is local and appears only in the full symbol
// table; noinline keeps a body of its own at an address that can be looked up.
__attribute__((noinline)) int knownFunction(int x) { return x * x + torvikElfTestExported(x); }

// The running test binary itself, read both through this path and as bytes.
const std::string kSelf = "/proc/self/exe";

// The whole file in memory, so each damage case works on its own copy.
std::vector<char> selfBytes() {
    std::ifstream in(kSelf, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// dladdr finds the loaded object holding the address; subtracting that object's load base gives
// the offset nameAt expects. A failed lookup gives 0, an offset where no function is named.
std::uintptr_t offsetOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0) return 0;
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
}

// Computed once, during static initialisation, before any test runs.
const std::uintptr_t kKnown = offsetOf(reinterpret_cast<const void*>(&knownFunction));
const std::uintptr_t kExported = offsetOf(reinterpret_cast<const void*>(&torvikElfTestExported));

// The file header and section headers of a copy, to damage them.
Elf64_Ehdr headerOf(const std::vector<char>& bytes) {
    // Copying through memcpy reads the header without casting the byte buffer; the buffer must
    // hold at least a whole header.
    Elf64_Ehdr h{};
    std::memcpy(&h, bytes.data(), sizeof h);
    return h;
}
// Copies the header out, lets the callback edit it and writes it back in place.
void changeHeader(std::vector<char>& bytes, const std::function<void(Elf64_Ehdr&)>& change) {
    Elf64_Ehdr h = headerOf(bytes);
    change(h);
    std::memcpy(bytes.data(), &h, sizeof h);
}
// Applies the edit to every section header of the given type, so for example all string tables
// change together. It locates the table from the file header as it stands, so that header must not
// already be damaged.
void changeSection(std::vector<char>& bytes, Elf64_Word type, const std::function<void(Elf64_Shdr&)>& change) {
    const Elf64_Ehdr h = headerOf(bytes);
    for (unsigned i = 0; i < h.e_shnum; ++i) {
        Elf64_Shdr s{};
        // Entries are stepped by sizeof(Elf64_Shdr), not by the header's e_shentsize.
        char* at = bytes.data() + h.e_shoff + i * sizeof(Elf64_Shdr);
        std::memcpy(&s, at, sizeof s);
        if (s.sh_type != type) continue;
        change(s);
        std::memcpy(at, &s, sizeof s);
    }
}

TEST(ElfSymbols, NamesAFunctionOfThisBinaryAtItsLoadedAddress) {
    const ElfSymbols symbols(kSelf);
    ASSERT_FALSE(symbols.empty());
    const std::string name = symbols.nameAt(kKnown);
    EXPECT_EQ(name, "torvik::validate::(anonymous namespace)::knownFunction(int)");
    // An offset one byte into the function still resolves to it.
    EXPECT_EQ(symbols.nameAt(kKnown + 1), name); // inside it, not only at its start
    EXPECT_EQ(shortFunctionName(name), "torvik::validate::(anonymous namespace)::knownFunction");
    EXPECT_EQ(symbols.nameAt(kExported), "torvikElfTestExported");
    EXPECT_EQ(symbols.nameAt(0), ""); // the file's header, no function
}

TEST(ElfSymbols, WithoutTheFullTableTheDynamicOneNamesExportedFunctions) {
    std::vector<char> bytes = selfBytes();
    // Retyping the full symbol table as plain data hides it from the reader, leaving the dynamic
    // table.
    changeSection(bytes, SHT_SYMTAB, [](Elf64_Shdr& s) { s.sh_type = SHT_PROGBITS; });
    const ElfSymbols symbols = ElfSymbols::fromBytes(bytes);
    EXPECT_EQ(symbols.nameAt(kExported), "torvikElfTestExported");
    EXPECT_EQ(symbols.nameAt(kKnown), ""); // a local function is in the full table only
}

TEST(ElfSymbols, ADamagedFileGivesNoNames) {
    const std::vector<char> whole = selfBytes();
    // An empty or near-empty read would make every damage case below pass trivially, and the
    // untouched bytes must themselves give names.
    ASSERT_GT(whole.size(), 4096u);
    ASSERT_FALSE(ElfSymbols::fromBytes(whole).empty());
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
    };
    // Each case damages a fresh copy and must leave the reader with no functions at all.
    const Case cases[] = {
        {"empty", [](std::vector<char>& b) { b.clear(); }},
        {"cut inside the header", [](std::vector<char>& b) { b.resize(40); }},
        {"cut after the header", [](std::vector<char>& b) { b.resize(sizeof(Elf64_Ehdr)); }},
        {"cut in half", [](std::vector<char>& b) { b.resize(b.size() / 2); }},
        {"last byte missing", [](std::vector<char>& b) { b.pop_back(); }},
        {"not ELF", [](std::vector<char>& b) { b[1] = 'X'; }},
        {"32-bit", [](std::vector<char>& b) { b[EI_CLASS] = ELFCLASS32; }},
        {"section table past the end",
         [](std::vector<char>& b) { changeHeader(b, [&](Elf64_Ehdr& h) { h.e_shoff = b.size() - 8; }); }},
        {"section table at the largest offset",
         [](std::vector<char>& b) { changeHeader(b, [&](Elf64_Ehdr& h) { h.e_shoff = UINT64_MAX - 8; }); }},
        {"more sections than the table holds",
         [](std::vector<char>& b) { changeHeader(b, [&](Elf64_Ehdr& h) { h.e_shnum = 0xffff; }); }},
        {"another section header size",
         [](std::vector<char>& b) { changeHeader(b, [&](Elf64_Ehdr& h) { h.e_shentsize = 32; }); }},
        {"symbol table past the end",
         [](std::vector<char>& b) {
             // Both tables are damaged alike, so neither can supply names.
             for (Elf64_Word t : {SHT_SYMTAB, SHT_DYNSYM})
                 changeSection(b, t, [](Elf64_Shdr& s) { s.sh_size = UINT64_MAX; });
         }},
        {"symbol entries of another size",
         [](std::vector<char>& b) {
             for (Elf64_Word t : {SHT_SYMTAB, SHT_DYNSYM}) changeSection(b, t, [](Elf64_Shdr& s) { s.sh_entsize = 7; });
         }},
        {"names in a section that does not exist",
         [](std::vector<char>& b) {
             // sh_link holds the index of the section with the table's names, so the reader must
             // check that index against the section count.
             for (Elf64_Word t : {SHT_SYMTAB, SHT_DYNSYM})
                 changeSection(b, t, [](Elf64_Shdr& s) { s.sh_link = 0xfff0; });
         }},
        {"names past the end",
         [](std::vector<char>& b) {
             // Every string table moves, the section-name table included.
             changeSection(b, SHT_STRTAB, [](Elf64_Shdr& s) { s.sh_offset = UINT64_MAX - 4; });
         }},
        {"names cut to one byte",
         [](std::vector<char>& b) { changeSection(b, SHT_STRTAB, [](Elf64_Shdr& s) { s.sh_size = 1; }); }},
    };
    for (const Case& c : cases) {
        std::vector<char> bytes = whole;
        c.damage(bytes);
        const ElfSymbols symbols = ElfSymbols::fromBytes(bytes);
        EXPECT_TRUE(symbols.empty()) << c.what << ": " << symbols.size() << " functions";
        EXPECT_EQ(symbols.nameAt(kKnown), "") << c.what;
    }
    // Random bytes over the headers and section table: any answer but a crash.
    const Elf64_Ehdr h = headerOf(whole);
    // A fixed seed makes the 200 rounds the same on every run.
    std::mt19937 random(3);
    for (int round = 0; round < 200; ++round) {
        std::vector<char> bytes = whole;
        for (int n = 0; n < 8; ++n) {
            // Each of the 8 bytes lands, with even odds, either in the file header or within the
            // section header table as the unmodified header places it.
            const bool inHeader = random() % 2 == 0;
            const std::size_t at = inHeader ? random() % sizeof(Elf64_Ehdr)
                                            : h.e_shoff + random() % (std::size_t{h.e_shnum} * sizeof(Elf64_Shdr));
            bytes[at] = static_cast<char>(random());
        }
        const ElfSymbols symbols = ElfSymbols::fromBytes(bytes);
        // The answers are discarded; looking up even the largest offset must simply return.
        for (std::uintptr_t offset : {kKnown, kExported, std::uintptr_t{0}, UINTPTR_MAX}) (void)symbols.nameAt(offset);
    }
    // Built from a path, a missing file and a directory also give an empty reader.
    EXPECT_TRUE(ElfSymbols("/no/such/file").empty());
    EXPECT_TRUE(ElfSymbols("/proc/self").empty()); // a folder
}

TEST(ElfSymbols, ShortNamesKeepTheQualifiedNameOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"juce::AudioProcessorParameter::sendValueChangedMessageToListeners(float)",
         "juce::AudioProcessorParameter::sendValueChangedMessageToListeners"},
        {"torvik::TorvikPreampAudioProcessor::setParameter(int, float)",
         "torvik::TorvikPreampAudioProcessor::setParameter"},
        {"void std::vector<float, std::allocator<float> >::_M_realloc_insert<float "
         "const&>(__gnu_cxx::__normal_iterator<"
         "float*, std::vector<float, std::allocator<float> > >, float const&)",
         "std::vector<>::_M_realloc_insert<>"},
        {"torvik::(anonymous namespace)::Chain::run(float*, int) const", "torvik::(anonymous namespace)::Chain::run"},
        {"torvik::Chain::load()::{lambda(int)#1}::operator()(int) const",
         "torvik::Chain::load()::{lambda(int)#1}::operator()"},
        {"bool juce::operator<(juce::String const&, juce::StringRef)", "juce::operator<"},
        {"juce::String::operator juce::StringRef() const", "juce::String::operator juce::StringRef"},
        {"juce::CriticalSection::enter() const [clone .cold]", "juce::CriticalSection::enter"},
        {"main", "main"},
    };
    // From these cases: the return type, parameters, qualifiers and clone suffix are dropped and
    // template arguments shrink to <>, while lambda names and operator names are kept whole.
    for (const auto& [full, expected] : cases) EXPECT_EQ(shortFunctionName(full), expected) << full;
}

} // namespace
} // namespace torvik::validate
