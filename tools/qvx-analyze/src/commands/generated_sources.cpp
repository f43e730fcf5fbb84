/*
 * Builds the C text of translated functions and writes it in numbered files plus one table.
 * Functions are identified by address throughout: the address picks the text, forms the C name and
 * fills the table row. The declarations block is built once by the caller and passed to both
 * writers, so each file can call functions defined in the others. Both writers must get the same
 * emitted list and texts, or the table would name functions that are not defined.
 */
#include "commands/generated_sources.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/json_file.h"
#include "support/stop.h"

namespace qvx {

namespace {

constexpr std::string_view kHead =
    "/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */\n"
    "#include \"rc_cpu.h\"\n";

// An emitted address without a text breaks the contract between list and map, so the program stops
// rather than write a file with a function left out. The reference points into texts and lives as
// long as the map does.
const std::string& text_of(const std::map<uint32_t, std::string>& texts, uint32_t addr) {
    auto it = texts.find(addr);
    if (it == texts.end()) stop_program(fmt::format("emitted function {:#x} has no text", addr));
    return it->second;
}

}  // namespace

std::string generated_function_name(uint32_t addr) { return fmt::format("rc_f_{:08x}", addr); }

// Only the addresses matter here; the flag is ignored. The map's order makes the block the same
// for the same set of addresses.
std::string declarations_block(const std::map<uint32_t, bool>& declared) {
    std::string block;
    block.reserve(declared.size() * 26);
    for (const auto& [addr, thumb] : declared)
        block += fmt::format("void {}(Cpu *c);\n", generated_function_name(addr));
    return block;
}

std::string function_file_name(size_t chunk) { return fmt::format("rc_funcs_{:03}.c", chunk); }

// The texts are joined as they are, so each must be a complete C definition.
std::string function_file_text(std::span<const uint32_t> chunk,
                               const std::map<uint32_t, std::string>& texts,
                               const std::string& declarations) {
    std::string text(kHead);
    text += "#pragma warning(disable: 4102 4189 4101)\n";
    text += declarations;
    for (uint32_t addr : chunk) text += text_of(texts, addr);
    return text;
}

// texts must hold exactly the emitted functions. One that was translated but then held back has to
// be absent from it, or it would get neither a body nor a stub.
std::string entry_table_text(const std::vector<uint32_t>& emitted,
                             const std::string& declarations,
                             const std::map<uint32_t, bool>& declared,
                             const std::map<uint32_t, std::string>& texts) {
    std::string text(kHead);
    text += "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n";
    text += declarations;
    // Every declared function gets a definition, whatever the mode: emitted
    // code may call any function of its image's list, and a library built
    // with an undefined name would not load.
    for (const auto& [addr, thumb] : declared)
        if (!texts.contains(addr))
            text += fmt::format("void {}(Cpu *c) {{ rc_miss(c, 0x{:x}u); }}\n",
                                generated_function_name(addr), addr);
    // The table lists emitted functions only, not the stubs. An emitted 0x1000 gives the row
    // {0x1000u, rc_f_00001000}.
    text += "const RcEntry rc_table[] = {\n";
    for (uint32_t addr : emitted)
        text += fmt::format("  {{0x{:x}u, {}}},\n", addr, generated_function_name(addr));
    // Standard C has no empty array initialiser, so a placeholder row stands in, while the length
    // below stays 0.
    if (emitted.empty()) text += "  {0, 0},\n";
    text += fmt::format("}};\nconst uint32_t rc_table_len = {};\n", emitted.size());
    return text;
}

Status write_function_files(const std::filesystem::path& recomp_dir,
                            const std::vector<uint32_t>& emitted,
                            const std::map<uint32_t, std::string>& texts,
                            const std::string& declarations) {
    // One file in memory at a time.
    const std::span<const uint32_t> all(emitted);
    // first steps through the addresses and k numbers the files: 950 functions give rc_funcs_000.c
    // and rc_funcs_001.c with 400 each and rc_funcs_002.c with 150.
    for (size_t first = 0, k = 0; first < all.size(); first += kFunctionsPerFile, ++k) {
        const auto chunk = all.subspan(first, std::min<size_t>(kFunctionsPerFile, all.size() - first));
        Status written = write_text_file(recomp_dir, function_file_name(k),
                                         function_file_text(chunk, texts, declarations));
        // Stops at the first failure; files already written stay in the folder.
        if (!written) return written;
    }
    return ok_status();
}

Status write_entry_table(const std::filesystem::path& recomp_dir,
                         const std::vector<uint32_t>& emitted, const std::string& declarations,
                         const std::map<uint32_t, bool>& declared,
                         const std::map<uint32_t, std::string>& texts) {
    return write_text_file(recomp_dir, "rc_table.c",
                           entry_table_text(emitted, declarations, declared, texts));
}

}  // namespace qvx
