/*
 * Runs the same guest code on two engines so that the results can be compared. ArmReference
 * executes a single ARM word inside Unicorn, while run_translated calls the C function registered
 * for a guest address; both take an ArmState and return a new one. The emulator handle, its data
 * memory and the cached code words live as long as the ArmReference, whereas registers are loaded
 * afresh for each run. Data the instruction reads has to be put in place with write_data before
 * run.
 */
#include "arm_reference.h"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

#include "game_library.h"

namespace rc_test {
namespace {

// Unicorn maps memory in 4 KB pages, so base and size must stay multiples of 0x1000.
constexpr uint32_t kCodeBase = 0x1000;
constexpr uint32_t kCodeSize = 0x1000;

// r0..r12 are numbered in a row, sp and lr are not.
int reg_id(int i) { return i == 13 ? UC_ARM_REG_SP : i == 14 ? UC_ARM_REG_LR : UC_ARM_REG_R0 + i; }

void check(uc_err err, const char *what)
{
    if (err != UC_ERR_OK)
        throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(err));
}

}  // namespace

// The cache starts as 1024 zero words, which matches freshly mapped memory, so a word of 0 needs
// no write.
ArmReference::ArmReference() : code_(kCodeSize / 4, 0)
{
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "open");
    check(uc_mem_map(uc_, kCodeBase, kCodeSize, UC_PROT_ALL), "map code");
    check(uc_mem_map(uc_, kDataBase, kDataSize, UC_PROT_READ | UC_PROT_WRITE), "map data");
    // Coprocessors 10 and 11 (VFP, NEON) are off after reset.
    uint32_t cpacr = 0;
    check(uc_reg_read(uc_, UC_ARM_REG_C1_C0_2, &cpacr), "read cpacr");
    // Bits 20 to 23 hold two access bits for each of the two coprocessors; all ones grants full
    // access.
    cpacr |= 0xFu << 20;
    check(uc_reg_write(uc_, UC_ARM_REG_C1_C0_2, &cpacr), "write cpacr");
    // Bit 30 is the enable bit; access rights alone do not switch the unit on.
    uint32_t fpexc = 0x40000000;
    check(uc_reg_write(uc_, UC_ARM_REG_FPEXC, &fpexc), "write fpexc");
}

ArmReference::~ArmReference()
{
    if (uc_)
        uc_close(uc_);
}

ArmState ArmReference::run(uint32_t addr, uint32_t word, const ArmState &in)
{
    if (addr < kCodeBase || addr >= kCodeBase + kCodeSize || (addr & 3))
        throw std::runtime_error("reference code address out of range");
    // One slot per instruction: 0x1204 gives 0x204 / 4 = 129.
    uint32_t &slot = code_[(addr - kCodeBase) / 4];
    if (slot != word) {  // rewriting code flushes Unicorn's translations
        check(uc_mem_write(uc_, addr, &word, 4), "write code");
        slot = word;
    }
    for (int i = 0; i < 15; i++)
        check(uc_reg_write(uc_, reg_id(i), &in.r[i]), "write r");
    uint32_t cpsr = 0;
    check(uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr), "read cpsr");
    // Flags must be 0 or 1, since a z of 2 would land in N. The low 28 bits keep the processor
    // mode.
    cpsr = (cpsr & 0x0FFFFFFFu) | (in.n << 31) | (in.z << 30) | (in.c << 29) | (in.v << 28);
    check(uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr), "write cpsr");
    for (int i = 0; i < 8; i++)
        check(uc_reg_write(uc_, UC_ARM_REG_S0 + i, &in.s[i]), "write s");
    check(uc_reg_write(uc_, UC_ARM_REG_FPSCR, &in.fpscr), "write fpscr");

    // Stops on reaching addr + 4, with no time or count limit, so the word must not branch away.
    check(uc_emu_start(uc_, addr, addr + 4, 0, 0), "run");

    ArmState out;
    for (int i = 0; i < 15; i++)
        check(uc_reg_read(uc_, reg_id(i), &out.r[i]), "read r");
    out.r[15] = in.r[15];
    check(uc_reg_read(uc_, UC_ARM_REG_CPSR, &cpsr), "read cpsr");
    out.n = cpsr >> 31;
    out.z = (cpsr >> 30) & 1;
    out.c = (cpsr >> 29) & 1;
    out.v = (cpsr >> 28) & 1;
    for (int i = 0; i < 8; i++)
        check(uc_reg_read(uc_, UC_ARM_REG_S0 + i, &out.s[i]), "read s");
    check(uc_reg_read(uc_, UC_ARM_REG_FPSCR, &out.fpscr), "read fpscr");
    return out;
}

void ArmReference::write_data(uint32_t addr, const std::vector<uint8_t> &bytes)
{
    check(uc_mem_write(uc_, addr, bytes.data(), bytes.size()), "write data");
}

std::vector<uint8_t> ArmReference::read_data(uint32_t addr, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    check(uc_mem_read(uc_, addr, bytes.data(), size), "read data");
    return bytes;
}

ArmState run_translated(uint32_t addr, const ArmState &in, std::vector<uint8_t> &mem)
{
    // The message below prints the address in decimal, so 0x1000 shows as 4096.
    RcFn fn = game_library().lookup(addr);
    if (!fn)
        throw std::runtime_error("no translated function at " + std::to_string(addr));
    Cpu cpu{};
    for (int i = 0; i < 16; i++)
        cpu.r[i] = in.r[i];
    cpu.n = in.n;
    cpu.z = in.z;
    cpu.c = in.c;
    cpu.v = in.v;
    for (int i = 0; i < 8; i++)
        cpu.ext[i] = in.s[i];
    cpu.fpscr = in.fpscr;
    // Indexed by guest address, so mem must reach past kDataBase to hold the shared data. Stores
    // change the caller's vector.
    cpu.mem = mem.data();
    cpu.reserved = 0x7FFFFFFF;
    fn(&cpu);
    ArmState out;
    for (int i = 0; i < 16; i++)
        out.r[i] = cpu.r[i];
    out.n = cpu.n;
    out.z = cpu.z;
    out.c = cpu.c;
    out.v = cpu.v;
    for (int i = 0; i < 8; i++)
        out.s[i] = cpu.ext[i];
    out.fpscr = cpu.fpscr;
    return out;
}

}  // namespace rc_test
