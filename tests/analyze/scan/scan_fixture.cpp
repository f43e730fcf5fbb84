/*
 * Gives the scan tests their inputs and their independent answers. The nm and objdump helpers run
 * an LLVM tool on a fixture and parse its text output, while load_fixture parses the same file
 * into a MachoImage. text_functions joins the two, cutting the image's text range at the symbol
 * addresses. run_steps copies an image into a fresh Unicorn engine on each call, so no state
 * carries over between runs.
 */
#include "scan_fixture.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <sstream>

#include "test_support.h"

namespace qvx::scan_test {

using qvx::testing::command_output;

std::string fixture_path(const std::string& name) { return std::string(QVX_FIXTURE_DIR) + "/" + name; }

MachoImage load_fixture(const std::string& path) {
    auto image = parse_macho_file(qvx::testing::read_file_bytes(path));
    if (!image) {
        // ADD_FAILURE records the failure without leaving the test, so the caller carries on with
        // the empty image.
        ADD_FAILURE() << path << ": " << image.error();
        return {};
    }
    return std::move(image).value();
}

std::map<std::string, uint32_t> nm_symbols(const std::string& path) {
    std::map<std::string, uint32_t> out;
    std::istringstream lines(command_output(std::string(QVX_LLVM_NM) + " -n --defined-only '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string addr, type, name;
        // Lines without three fields, such as blank ones, are skipped. A name listed twice keeps
        // its last address.
        if (f >> addr >> type >> name) out[name] = static_cast<uint32_t>(std::stoul(addr, nullptr, 16));
    }
    return out;
}

std::vector<FunctionRange> text_functions(const std::string& path, const MachoImage& image) {
    const uint32_t text_end = image.text_addr + image.text_size;
    std::map<uint32_t, std::string> starts;
    for (const auto& [name, addr] : nm_symbols(path)) {
        // Keying by address sorts the functions for the loop below. emplace keeps the first name
        // at an address, and names arrive in alphabetical order, so of "_a" and "_b" at one
        // address only "a" remains.
        if (name.rfind("_", 0) == 0 && addr >= image.text_addr && addr < text_end) starts.emplace(addr, name.substr(1));
    }
    std::vector<FunctionRange> out;
    for (auto it = starts.begin(); it != starts.end(); ++it) {
        auto next = std::next(it);
        out.push_back({it->second, it->first, next == starts.end() ? text_end : next->first});
    }
    return out;
}

std::set<uint32_t> objdump_data_bytes(const std::string& path) {
    std::set<uint32_t> out;
    std::istringstream lines(command_output(std::string(QVX_LLVM_OBJDUMP) + " -d --macho --no-show-raw-insn '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("@ KIND_") == std::string::npos) continue;
        // stoul stops at the first character that is not a hex digit, so only the address that
        // starts the line is read.
        const uint32_t addr = static_cast<uint32_t>(std::stoul(line, nullptr, 16));
        const uint32_t size = line.find(".long") != std::string::npos    ? 4
                              : line.find(".short") != std::string::npos ? 2
                                                                         : 1;
        // Each byte gets its own entry: a .long at 0x1000 adds 0x1000 to 0x1003.
        for (uint32_t i = 0; i < size; ++i) out.insert(addr + i);
    }
    return out;
}

uint32_t bound_pointer(const std::string& path, const std::string& symbol) {
    std::istringstream lines(command_output(std::string(QVX_LLVM_OBJDUMP) + " --macho --bind '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(f), {}};
        // The third column holds the pointer's address and the last one the symbol.
        if (words.size() >= 3 && words.back() == symbol) return static_cast<uint32_t>(std::stoul(words[2], nullptr, 16));
    }
    ADD_FAILURE() << path << ": no bound pointer for " << symbol;
    return 0;
}

uint32_t run_steps(const MachoImage& image, uint32_t pc, bool thumb, const std::map<int, uint32_t>& regs,
                   unsigned count) {
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) {
        ADD_FAILURE() << "unicorn did not open";
        return 0;
    }
    for (const Segment& seg : image.segments) {
        if (seg.vmsize == 0 || seg.filesize == 0) continue;  // __PAGEZERO holds nothing to run
        const uint64_t first = seg.vmaddr & ~0xFFFull;
        // Unicorn maps whole 4 KB pages, so the end rounds up: 0x4000 plus 0x1234 gives 0x6000.
        // The 64-bit sum cannot wrap for a segment near the top of the address space.
        const uint64_t last = (uint64_t{seg.vmaddr} + seg.vmsize + 0xFFF) & ~0xFFFull;
        uc_mem_map(uc, first, last - first, UC_PROT_ALL);
        const uint32_t n = std::min<uint32_t>(seg.filesize, static_cast<uint32_t>(image.bytes.size()) - seg.fileoff);
        uc_mem_write(uc, seg.vmaddr, image.bytes.data() + seg.fileoff, n);
    }
    const int ids[] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4,
                       UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,
                       UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12};
    for (const auto& [reg, value] : regs) {
        uint32_t v = value;
        if (reg >= 0 && reg < 13) uc_reg_write(uc, ids[reg], &v);
    }
    uint32_t apsr = 0x40000000;  // Z: the dispatches' "ls" conditions hold
    uc_reg_write(uc, UC_ARM_REG_APSR, &apsr);
    // Bit 0 of the start address selects Thumb, as the engine was opened in ARM mode. The run is
    // meant to end by count, which must not be 0, since Unicorn takes that as no limit.
    uc_emu_start(uc, thumb ? pc | 1 : pc, 0xFFFFFFFF, 0, count);
    uint32_t out = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &out);
    uc_close(uc);
    return out;
}

}  // namespace qvx::scan_test
