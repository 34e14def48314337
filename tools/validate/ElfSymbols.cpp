/*
 * Loads a 64-bit little-endian ELF file into memory and keeps its defined, sized function symbols,
 * sorted by start address. It takes the static symbol table if there is one, and falls back to the
 * dynamic one. The page of the lowest loadable segment is also recorded. With that base, nameAt
 * turns an offset from where the library was loaded into a link-time address and finds the
 * function covering it. shortFunctionName trims a demangled name down to its qualified name,
 * removing the parameters, template arguments and return type. Every read from the file is
 * bounds-checked, and a malformed file simply leaves the symbol list empty.
 */
#include "tools/validate/ElfSymbols.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <elf.h>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace torvik::validate {

namespace {

// Larger than any binary we load; a file beyond it is not read at all.
constexpr std::uint64_t kLargestFile = std::uint64_t{1} << 31;

// Written as a subtraction, so offset + length cannot overflow when a file holds huge values.
bool fits(const std::vector<char>& bytes, std::uint64_t offset, std::uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

template <class T>
bool readAt(const std::vector<char>& bytes, std::uint64_t offset, T& out) {
    if (!fits(bytes, offset, sizeof(T))) return false;
    // memcpy avoids unaligned access, because file offsets need not match the alignment of the
    // struct.
    std::memcpy(&out, bytes.data() + offset, sizeof(T));
    return true;
}

std::string demangled(const std::string& name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                std::free);
    // Names that do not demangle, such as C symbols, are returned unchanged.
    return status == 0 && text != nullptr ? std::string(text.get()) : name;
}

} // namespace

ElfSymbols::ElfSymbols(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return;
    const std::streamoff size = in.tellg();
    // An empty file, one that cannot be measured, or one over 2 GiB yields no symbols.
    if (size <= 0 || static_cast<std::uint64_t>(size) > kLargestFile) return;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return;
    read(bytes);
}

ElfSymbols ElfSymbols::fromBytes(const std::vector<char>& bytes) {
    ElfSymbols symbols;
    symbols.read(bytes);
    return symbols;
}

void ElfSymbols::read(const std::vector<char>& bytes) {
    Elf64_Ehdr header{};
    if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0)
        return;

    // dladdr's base is the page where the lowest loaded segment starts.
    std::uint64_t lowest = UINT64_MAX;
    // The program headers are read only if the whole table is inside the file.
    if (header.e_phnum > 0 && header.e_phentsize == sizeof(Elf64_Phdr) &&
        fits(bytes, header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)))
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            Elf64_Phdr segment{};
            readAt(bytes, header.e_phoff + i * sizeof(Elf64_Phdr), segment);
            if (segment.p_type == PT_LOAD) lowest = std::min(lowest, segment.p_vaddr);
        }
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // The page base is found by masking. With a 4096-byte page, a lowest PT_LOAD at 0x1234 gives
    // 0x1000. With no loadable segment, the base is 0.
    firstPage_ = lowest == UINT64_MAX ? 0 : lowest & ~(page - 1);

    if (!fits(bytes, header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) return;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (unsigned i = 0; i < header.e_shnum; ++i) readAt(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i]);
    const Elf64_Shdr* table = nullptr;
    // SHT_SYMTAB is preferred over SHT_DYNSYM. Among several sections of the same type, the last
    // one wins.
    for (const Elf64_Word type : {SHT_SYMTAB, SHT_DYNSYM}) {
        for (const Elf64_Shdr& s : sections)
            if (s.sh_type == type) table = &s;
        if (table != nullptr) break;
    }
    // The table's sh_link must name an existing section, and that section must be a string table.
    if (table == nullptr || table->sh_entsize != sizeof(Elf64_Sym) || !fits(bytes, table->sh_offset, table->sh_size) ||
        table->sh_link >= sections.size())
        return;
    const Elf64_Shdr& strings = sections[table->sh_link];
    if (strings.sh_type != SHT_STRTAB || !fits(bytes, strings.sh_offset, strings.sh_size)) return;
    const char* names = bytes.data() + strings.sh_offset;

    const std::uint64_t count = table->sh_size / sizeof(Elf64_Sym);
    for (std::uint64_t i = 0; i < count; ++i) {
        Elf64_Sym symbol{};
        readAt(bytes, table->sh_offset + i * sizeof(Elf64_Sym), symbol);
        const unsigned type = ELF64_ST_TYPE(symbol.st_info);
        // Keeps only defined functions, including GNU ifuncs, with a non-zero size and a name
        // offset inside the string table.
        if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF || symbol.st_size == 0 ||
            symbol.st_name >= strings.sh_size)
            continue;
        const char* name = names + symbol.st_name;
        // The name must end with a NUL inside the string table, and empty names are skipped.
        const void* end = std::memchr(name, '\0', strings.sh_size - symbol.st_name);
        if (end == nullptr || end == name) continue;
        functions_.push_back({symbol.st_value, symbol.st_size, std::string(name, static_cast<const char*>(end))});
    }
    // The vector is sorted by start address, so nameAt can binary-search it.
    std::sort(functions_.begin(), functions_.end(),
              [](const Function& a, const Function& b) { return a.start < b.start; });
    // Aliases (a constructor's complete and base object versions) are one function.
    functions_.erase(std::unique(functions_.begin(), functions_.end(),
                                 [](const Function& a, const Function& b) { return a.start == b.start; }),
                     functions_.end());
}

// The offset is relative to the load base, and firstPage_ turns it back into a link-time address.
// For example, offset 0x340 with base 0x1000 gives 0x1340. If a function starts at 0x1300 with
// size 0x80, 0x1340 falls inside it. An address in a gap, or before the first function, returns
// "".
std::string ElfSymbols::nameAt(std::uintptr_t offset) const {
    const std::uint64_t address = offset + firstPage_;
    auto after = std::upper_bound(functions_.begin(), functions_.end(), address,
                                  [](std::uint64_t a, const Function& f) { return a < f.start; });
    if (after == functions_.begin()) return {};
    const Function& f = *(after - 1);
    if (address - f.start >= f.size) return {};
    return demangled(f.name);
}

std::string shortFunctionName(const std::string& demangledName) {
    std::string s = demangledName;
    // The parameter list: the group the last ')' closes (what follows it is "const", "&" ...).
    if (const auto close = s.rfind(')'); close != std::string::npos) {
        int depth = 0;
        // Walks backward from the last ')' and counts parentheses, stopping at the '(' that brings
        // the depth back to zero. Everything from there on is cut. For "f(int (*)(int)) const",
        // this leaves "f".
        for (std::size_t i = close + 1; i-- > 0;) {
            if (s[i] == ')') ++depth;
            else if (s[i] == '(' && --depth == 0) {
                if (i > 0) s.erase(i);
                break;
            }
        }
    }
    // Template arguments out, and the return type a function template's name carries.
    std::string out;
    int depth = 0, brackets = 0; // brackets: "(anonymous namespace)", "{lambda(int)#1}"
    std::size_t nameStart = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // An operator name is copied as it stands, together with its symbol characters, so the '<'
        // in operator< and the '()' in operator() are not treated as brackets.
        if (depth == 0 && (i == 0 || s[i - 1] == ':' || s[i - 1] == ' ') && s.compare(i, 8, "operator") == 0) {
            // Its symbol (operator<, operator->, operator()) is not a bracket.
            std::size_t j = i + 8;
            while (j < s.size() && std::strchr("<>=-!+*/%&|^~[]()", s[j]) != nullptr) ++j;
            out.append(s, i, j - i);
            i = j - 1;
            continue;
        }
        if (c == '<') {
            // Each outermost template group is reduced to "<>". For example, "Foo<int, Bar<char>>"
            // becomes "Foo<>".
            if (depth++ == 0) out += '<';
            continue;
        }
        if (c == '>') {
            if (depth > 0 && --depth == 0) out += '>';
            continue;
        }
        if (depth > 0) continue;
        brackets += (c == '(' || c == '{' || c == '[') - (c == ')' || c == '}' || c == ']');
        // A space outside any bracket marks the end of a return type, so the name starts after it.
        // "void ns::f<>" keeps "ns::f<>". A space after "operator", as in "operator new", does not
        // count as such a marker.
        if (c == ' ' && brackets == 0 && !(out.size() >= 8 && out.compare(out.size() - 8, 8, "operator") == 0))
            nameStart = out.size() + 1;
        out += c;
    }
    return nameStart < out.size() ? out.substr(nameStart) : out;
}

} // namespace torvik::validate
