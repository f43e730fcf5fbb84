/*
 * Runs linked ARM code in a Unicorn engine and lets host functions stand in for its imports.
 * Loading an image maps its segments and points each import pointer at a small slot in a reserved
 * page range. When guest code jumps to a slot, a code hook looks up the handler with the same
 * index, runs it on the machine's registers, and the slot's own instruction returns to the guest.
 * The hook can't return an error, so it leaves a message in failure_ and stops the engine, and
 * call() turns that into its result. Images must be loaded before data or other images are bound
 * to them.
 */
#include "unicorn_image.h"

#include <cstring>

namespace qvx::testing {
namespace {

constexpr uint32_t kPage = 0x1000;
// The ARM encoding, since slot addresses have bit 0 clear and are entered in ARM state. bx also
// switches back to Thumb when lr has bit 0 set, so callers of either mode can use a slot.
constexpr uint32_t kBxLr = 0xE12FFF1E;

// Indexed by register number, because Unicorn's ids for sp, lr and pc don't follow on from r12.
const int kRegs[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,  UC_ARM_REG_R5,
                       UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                       UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%#x", v);
    return b;
}

Status uc_status(uc_err err, const std::string& what) {
    if (err == UC_ERR_OK) return ok_status();
    return make_error(what + ": " + uc_strerror(err));
}

}  // namespace

Status map_linked_image(uc_engine* uc, const LinkedImage& img) {
    for (const auto& seg : img.segments) {
        uint32_t lo = seg.addr & ~(kPage - 1);
        // Worked out in 64 bits so a segment at the top of the address space doesn't wrap. A
        // segment at 0x4100 of size 0x1000 gives lo 0x4000 and hi 0x6000, two pages. Unicorn
        // refuses to map a page twice, so segments must not share one.
        uint64_t hi = (uint64_t(seg.addr) + seg.vmsize + kPage - 1) & ~uint64_t(kPage - 1);
        if (auto s = uc_status(uc_mem_map(uc, lo, hi - lo, UC_PROT_ALL), img.path + ": map " + seg.name); !s) return s;
        if (!seg.bytes.empty())
            if (auto s = uc_status(uc_mem_write(uc, seg.addr, seg.bytes.data(), seg.bytes.size()), img.path + ": write " + seg.name); !s)
                return s;
    }
    return ok_status();
}

// A constructor can't return a Status, so a failed open leaves uc_ null and the reason in
// failure_, which load() and call() report.
ImageMachine::ImageMachine() {
    if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_) != UC_ERR_OK) {
        uc_ = nullptr;
        failure_ = "unicorn: cannot open an ARM engine";
        return;
    }
    // Unicorn accepts a CPU model only before the engine is set up by its first use, so this comes
    // ahead of the register and memory calls.
    uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_A8);
    uint32_t fpexc = 0x40000000;  // VFP on
    uc_reg_write(uc_, UC_ARM_REG_FPEXC, &fpexc);
    uc_mem_map(uc_, kStackTop - kStackSize, kStackSize, UC_PROT_READ | UC_PROT_WRITE);
    uc_mem_map(uc_, kHostCalls, 0x10000, UC_PROT_ALL);
    uc_mem_map(uc_, kReturn, kPage, UC_PROT_ALL);
    std::vector<uint32_t> slots(0x10000 / 4, kBxLr);
    uc_mem_write(uc_, kHostCalls, slots.data(), 0x10000);
    uc_mem_write(uc_, kReturn, slots.data(), kPage);
    // The unary plus turns the lambda into the plain function pointer Unicorn needs. The hook
    // keeps this as its user data, so the machine must not change address while the engine lives.
    auto cb = +[](uc_engine*, uint64_t address, uint32_t, void* user) {
        static_cast<ImageMachine*>(user)->host_call(uint32_t(address));
    };
    // The end address is inclusive: 0xFFFEFFFF is the last slot byte, just below kReturn.
    uc_hook_add(uc_, &hook_, UC_HOOK_CODE, reinterpret_cast<void*>(cb), this, kHostCalls, kHostCalls + 0xFFFF);
}

ImageMachine::~ImageMachine() {
    if (uc_) uc_close(uc_);
}

// Unicorn calls this before the instruction at addr runs. Address 0xFFFE0008 gives n = 2, the
// third name handed a slot.
void ImageMachine::host_call(uint32_t addr) {
    uint32_t n = (addr - kHostCalls) / 4;
    if (n >= handlers_.size()) {
        failure_ = "call to host slot " + hex(addr) + " that nothing bound";
        uc_emu_stop(uc_);
        return;
    }
    if (!handlers_[n]) {
        failure_ = "call to unbound import " + slot_names_[n];
        uc_emu_stop(uc_);
        return;
    }
    handlers_[n](*this);  // the slot's own `bx lr` then returns to the caller
}

// One name has one slot however many images import it. Both vectors grow together, so an index is
// valid in each, and a new slot starts with an empty handler, which host_call treats as unbound.
uint32_t ImageMachine::slot_for(const std::string& name) {
    for (size_t i = 0; i < slot_names_.size(); ++i)
        if (slot_names_[i] == name) return kHostCalls + 4 * uint32_t(i);
    slot_names_.push_back(name);
    handlers_.emplace_back();
    return kHostCalls + 4 * uint32_t(slot_names_.size() - 1);
}

Status ImageMachine::load(const LinkedImage& img) {
    if (!uc_) return make_error(failure_);
    if (auto s = map_linked_image(uc_, img); !s) return s;
    images_.push_back(&img);
    for (const auto& imp : img.imports) {
        // Stub code is left as linked; it is the pointers that get redirected.
        if (imp.kind == ImageImport::Stub) continue;
        if (auto s = write32(imp.addr, slot_for(imp.name)); !s) return s;
    }
    return ok_status();
}

// Works before or after load(), as slot_for makes the slot if need be, and a second call replaces
// the handler. It does not rewrite pointers, so an import already bound to another image's export
// no longer comes here.
void ImageMachine::on_import(const std::string& name, Handler handler) {
    uint32_t slot = slot_for(name);
    handlers_[(slot - kHostCalls) / 4] = std::move(handler);
}

Status ImageMachine::bind_data(const std::string& name, uint32_t value) {
    if (images_.empty()) return make_error("bind_data before load");
    bool any = false;
    for (const LinkedImage* img : images_)
        for (uint32_t p : img->pointers_for(name)) {
            if (auto s = write32(p, value); !s) return s;
            any = true;
        }
    // A name that matches no pointer is an error, so a misspelt one doesn't pass unnoticed.
    if (!any) return make_error(images_.back()->path + ": no pointer imports " + name);
    return ok_status();
}

Status ImageMachine::bind_between_images() {
    for (const LinkedImage* img : images_)
        for (const auto& imp : img->imports) {
            if (imp.kind == ImageImport::Stub) continue;
            // The first other image in load order that exports the name wins. A name none exports
            // keeps the pointer it had, and the exported address carries its Thumb bit into the
            // pointer.
            for (const LinkedImage* other : images_) {
                auto it = other->exports.find(imp.name);
                if (other == img || it == other->exports.end()) continue;
                if (auto s = write32(imp.addr, it->second); !s) return s;
                break;
            }
        }
    return ok_status();
}

Status ImageMachine::map(uint32_t addr, uint32_t size) {
    uint32_t lo = addr & ~(kPage - 1);
    uint64_t hi = (uint64_t(addr) + size + kPage - 1) & ~uint64_t(kPage - 1);
    return uc_status(uc_mem_map(uc_, lo, hi - lo, UC_PROT_READ | UC_PROT_WRITE), "map " + hex(addr));
}

// Memory and the registers not set here carry over from one call to the next, so initialisers run
// earlier keep their effect.
Result<uint32_t> ImageMachine::call(uint32_t fn, const std::vector<uint32_t>& args, uint64_t max_instructions) {
    if (!uc_) return make_error(failure_);
    failure_.clear();
    uint32_t sp = kStackTop - 0x100;
    if (args.size() > 4) {
        sp -= 4 * uint32_t(args.size() - 4);
        // Aligned before the arguments are written, so the fifth one sits exactly at sp as the ARM
        // calling convention wants. With seven arguments sp goes from 0xF00FFF00 down 12 to
        // 0xF00FFEF4, then to 0xF00FFEF0.
        sp &= ~7u;
        for (size_t i = 4; i < args.size(); ++i)
            if (auto s = write32(sp + 4 * uint32_t(i - 4), args[i]); !s) return std::move(s).take_error();
    }
    for (int i = 0; i < 4; ++i) set_reg(i, i < int(args.size()) ? args[i] : 0);
    set_reg(13, sp);
    set_reg(14, kReturn);
    uc_err err = uc_emu_start(uc_, fn, kReturn, 0, max_instructions);
    uint32_t pc = reg(15);
    // Tested before err because uc_emu_stop makes uc_emu_start return UC_ERR_OK. Running out of
    // instructions also gives UC_ERR_OK, which is why pc is compared with kReturn last.
    if (!failure_.empty()) return make_error(failure_ + " (pc " + hex(pc) + ")");
    if (err != UC_ERR_OK) return make_error("unicorn stopped at pc " + hex(pc) + ": " + uc_strerror(err));
    if (pc != kReturn) return make_error("no return after " + std::to_string(max_instructions) + " instructions (pc " + hex(pc) + ")");
    return reg(0);
}

uint32_t ImageMachine::reg(int n) const {
    uint32_t v = 0;
    uc_reg_read(uc_, kRegs[n], &v);
    return v;
}

void ImageMachine::set_reg(int n, uint32_t value) { uc_reg_write(uc_, kRegs[n], &value); }

Result<uint32_t> ImageMachine::read32(uint32_t addr) const {
    uint32_t v = 0;
    if (auto s = uc_status(uc_mem_read(uc_, addr, &v, 4), "read " + hex(addr)); !s) return std::move(s).take_error();
    return v;
}

Status ImageMachine::write32(uint32_t addr, uint32_t value) {
    return uc_status(uc_mem_write(uc_, addr, &value, 4), "write " + hex(addr));
}

}  // namespace qvx::testing
