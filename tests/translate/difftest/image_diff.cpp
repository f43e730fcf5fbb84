/*
 * Runs functions of a Mach-O image twice, as translated host code and under Unicorn, and reports
 * differences as text. describe_image turns the parsed image into a function list and translation
 * context, from which ImageDiff::create translates, builds and loads a library and maps the
 * Unicorn side. compare_call then resets memory on both sides, runs the translated code first and
 * Unicorn second, and compares the end states. Imports on both sides go by name through handlers_.
 * The library's callbacks are static and find their object through current_, so only one
 * compare_call may run at a time.
 */
#include "image_diff.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "test_support.h"
#include "translate/function_translate.h"

namespace qvx::difftest {
namespace {

// Takes the digits with or without a 0x prefix; text without hex digits gives 0.
uint32_t parse_hex(const std::string& text) {
    return (uint32_t)std::strtoul(text.c_str(), nullptr, 16);
}

// Reads up to the terminating zero but keeps at most 4096 characters, so a string that lacks its
// zero still ends the loop. _strlen therefore answers 4096 at most.
std::string c_string(GuestMemoryAccess& m, uint32_t addr) {
    std::string s;
    for (uint8_t ch; (ch = m.read8(addr + (uint32_t)s.size())) != 0 && s.size() < 4096;) s.push_back((char)ch);
    return s;
}

}  // namespace

std::map<std::string, ImportHandler> standard_import_handlers() {
    std::map<std::string, ImportHandler> h;
    h["___divsi3"] = [](GuestState& s, GuestMemoryAccess&) {
        const int32_t a = (int32_t)s.r[0], b = (int32_t)s.r[1];
        // INT32_MIN / -1 does not fit in int32_t and would be undefined in C++, so it is answered
        // with INT32_MIN itself. Division by zero gives 0. Otherwise C++ truncation applies: -7 /
        // 2 gives -3, and ___modsi3 gives the matching remainder -1.
        s.r[0] = b == 0 ? 0 : (a == INT32_MIN && b == -1) ? (uint32_t)a : (uint32_t)(a / b);
    };
    h["___modsi3"] = [](GuestState& s, GuestMemoryAccess&) {
        const int32_t a = (int32_t)s.r[0], b = (int32_t)s.r[1];
        s.r[0] = b == 0 ? 0 : (a == INT32_MIN && b == -1) ? 0 : (uint32_t)(a % b);
    };
    h["___udivsi3"] = [](GuestState& s, GuestMemoryAccess&) { s.r[0] = s.r[1] ? s.r[0] / s.r[1] : 0; };
    h["___umodsi3"] = [](GuestState& s, GuestMemoryAccess&) { s.r[0] = s.r[1] ? s.r[0] % s.r[1] : 0; };
    h["_strlen"] = [](GuestState& s, GuestMemoryAccess& m) { s.r[0] = (uint32_t)c_string(m, s.r[0]).size(); };
    h["_memset"] = [](GuestState& s, GuestMemoryAccess& m) {
        // Only the low byte of r1 is stored, and a length above 0x10000 is cut there. r0 is left
        // alone, so it still holds the destination as memset's result.
        for (uint32_t i = 0; i < s.r[2] && i < 0x10000; ++i) m.write8(s.r[0] + i, (uint8_t)s.r[1]);
    };
    h["_twice"] = [](GuestState& s, GuestMemoryAccess&) { s.r[0] *= 2; };
    return h;
}

// An empty file is reported like an unreadable one, since both come back as no bytes. Either
// reader failing fails the whole load.
Result<std::unique_ptr<CorpusImage>> load_corpus_image(const std::string& path) {
    const std::vector<uint8_t> bytes = testing::read_file_bytes(path);
    if (bytes.empty()) return make_error(path + ": cannot read");
    auto image = parse_macho_file(bytes);
    if (!image) return make_error(path + ": " + image.error());
    auto reference = testing::read_linked_image(path);
    if (!reference) return make_error(reference.error());
    auto corpus = std::make_unique<CorpusImage>(CorpusImage{std::move(*image), std::move(*reference), {}});
    // Bit 0 is cleared so that the keys match the function addresses describe_image produces. When
    // two symbols share an address, the later one gives the name.
    for (const auto& s : corpus->image.code_symbols) corpus->names[s.addr & ~1u] = s.name;
    return corpus;
}

// Walks the callees depth first and fails at the first function without a text. Direct recursion
// is skipped; mutual recursion such as A, B, A ends at the depth limit, where a translated
// function counts as complete. Every entry in texts needs one in callees, because at() throws
// otherwise.
bool call_tree_translated(const FunctionTranslations& tr, uint32_t fn) {
    std::function<bool(uint32_t, int)> complete = [&](uint32_t f, int depth) {
        if (!tr.texts.count(f)) return false;
        if (depth > 64) return true;
        for (uint32_t callee : tr.callees.at(f))
            if (callee != f && !complete(callee, depth + 1)) return false;
        return true;
    };
    return complete(fn, 0);
}

// The result keeps pointers to image, which must outlive it and stay at the same address.
ImageUnderTest describe_image(const MachoImage& image) {
    ImageUnderTest u;
    u.image = &image;
    u.tctx.image = &image;
    std::vector<ImageSymbol> syms = image.code_symbols;
    // Sorting comes first because unique only removes neighbours, and because each function's size
    // is taken from the symbol after it.
    std::sort(syms.begin(), syms.end(), [](const auto& a, const auto& b) { return a.addr < b.addr; });
    syms.erase(std::unique(syms.begin(), syms.end(), [](const auto& a, const auto& b) { return a.addr == b.addr; }),
               syms.end());
    const uint32_t text_end = image.text_addr + image.text_size;
    const uint32_t text_start = image.text_addr;
    syms.erase(std::remove_if(syms.begin(), syms.end(),
                              [&](const auto& s) { return s.addr < text_start || s.addr >= image.text_addr + image.text_size; }),
               syms.end());
    for (size_t i = 0; i < syms.size(); ++i) {
        const uint32_t addr = syms[i].addr & ~1u;
        u.tctx.known_functions[addr] = syms[i].thumb;
        // A function reaches to the next symbol: with symbols at 0x1000 and 0x1040 the first gets
        // 0x40 bytes. Thumb symbols also end an ARM function and are entered in known_functions,
        // but are not listed for translation. An entry that would have size 0 is left out.
        const uint32_t next = i + 1 < syms.size() ? (syms[i + 1].addr & ~1u) : text_end;
        if (!syms[i].thumb && next > addr) u.functions.push_back({addr, next - addr, false});
    }
    uint32_t n = 0;
    for (const ImportRecord& imp : image.imports) {
        if (imp.kind != "stub") continue;
        // Numbers run over the stubs alone, so a skipped import of another kind leaves no gap.
        u.tctx.import_stubs[parse_hex(imp.addr)] = n++;
        u.stub_names[parse_hex(imp.addr)] = imp.name;
    }
    // The code limit is the end of the first segment that holds file data from offset 0. Without
    // such a segment it keeps its default.
    for (const Segment& seg : image.segments) {
        if (seg.fileoff == 0 && seg.filesize != 0) {
            u.tctx.code_limit = seg.vmaddr + seg.vmsize;
            break;
        }
    }
    return u;
}

ImageDiff* ImageDiff::current_ = nullptr;

// On success the caller owns the returned object and must delete it. On an error the unique_ptr
// destroys whatever was set up so far.
Result<ImageDiff*> ImageDiff::create(ImageUnderTest image, const std::string& dir, const std::string& name,
                                     std::map<std::string, ImportHandler> handlers) {
    std::unique_ptr<ImageDiff> d(new ImageDiff);
    if (!d->mem_.ok()) return make_error("cannot reserve 4 GiB of guest memory");
    d->under_ = std::move(image);
    d->under_.tctx.image = d->under_.image;
    d->handlers_ = std::move(handlers);
    d->translations_ = translate_functions(d->under_.tctx, d->under_.functions);
    mkdir(dir.c_str(), 0755);
    std::vector<std::pair<uint32_t, std::string>> texts(d->translations_.texts.begin(), d->translations_.texts.end());
    std::vector<uint32_t> missing;
    // Known functions without a text, such as Thumb ones or refused ones, are passed to the build
    // as missing.
    for (const auto& [addr, thumb] : d->under_.tctx.known_functions)
        if (!d->translations_.texts.count(addr)) missing.push_back(addr);
    auto so = build_game_library(texts, dir, name, missing);
    if (!so) return make_error(so.error());
    RcInit init{};
    init.size = sizeof(RcInit);
    init.on_call_slot = &ImageDiff::on_call_slot;
    init.on_call_address = &ImageDiff::on_call_address;
    auto lib = load_game_library(*so, init);
    if (!lib) return make_error(lib.error());
    d->lib_ = *lib;
    if (d->under_.reference) {
        for (const auto& seg : d->under_.reference->segments)
            if (auto st = d->uc_.map(seg.addr, seg.vmsize); !st) return make_error(st.error());
    } else {
        for (const Segment& seg : d->under_.image->segments) {
            if (seg.vmsize == 0 || (seg.vmaddr == 0 && seg.filesize == 0)) continue;
            if (auto st = d->uc_.map(seg.vmaddr, seg.vmsize); !st) return make_error(st.error());
        }
    }
    if (auto st = d->uc_.map(kStackTop - kStackSize, kStackSize); !st) return make_error(st.error());
    // With a reference, its stubs replace ours entirely instead of being merged, so Unicorn's
    // imports do not depend on our reader's stub list.
    std::map<uint32_t, std::string> reference_stubs = d->under_.stub_names;
    if (d->under_.reference) {
        reference_stubs.clear();
        for (const auto& imp : d->under_.reference->imports)
            if (imp.kind == testing::ImageImport::Stub) reference_stubs[imp.addr] = imp.name;
    }
    for (const auto& [stub, import_name] : reference_stubs) {
        // The object's address stays the same after release(), so the hook can keep this pointer.
        // The name is captured by value because reference_stubs ends with this function.
        ImageDiff* self = d.get();
        std::string nm = import_name;
        d->uc_.on_call_range(stub, stub + 1, [self, nm](GuestState& s) {
            auto it = self->handlers_.find(nm);
            if (it == self->handlers_.end()) {
                self->failure_ += "unicorn: no handler for " + nm + "\n";
                return;
            }
            GuestMemoryAccess m;
            m.read8 = [self](uint32_t a) {
                std::vector<uint8_t> b;
                // A byte Unicorn cannot read counts as 0, which also ends a string in c_string.
                return self->uc_.read(a, 1, b) ? b[0] : (uint8_t)0;
            };
            m.write8 = [self](uint32_t a, uint8_t v) { (void)self->uc_.write(a, {v}); };
            it->second(s, m);
        });
    }
    return d.release();
}

// Also runs when create gives up before loading, so unload_game_library has to accept a default
// GameLibrary.
ImageDiff::~ImageDiff() { unload_game_library(lib_); }

// Answers an import call from translated code. An unknown stub and a name without a handler take
// the same path: a note in failure_ and a halt code. Otherwise the core registers and flags are
// copied out and back around the handler; VFP state is not, so a handler can neither see nor
// change it here.
void ImageDiff::on_call_slot(Cpu* cpu, uint32_t stub) {
    ImageDiff* self = current_;
    auto name = self->under_.stub_names.find(stub);
    auto it = name == self->under_.stub_names.end() ? self->handlers_.end() : self->handlers_.find(name->second);
    if (it == self->handlers_.end()) {
        self->failure_ += fmt::format("translated: no handler for stub {:#x}\n", stub);
        cpu->halt = RC_HALT_UNTRANSLATED;
        return;
    }
    GuestState s;
    std::memcpy(s.r, cpu->r, sizeof s.r);
    s.n = cpu->n, s.z = cpu->z, s.c = cpu->c, s.v = cpu->v;
    GuestMemoryAccess m;
    uint8_t* mem = cpu->mem;
    // A guest address is a plain index, as guest memory spans the full 4 GiB.
    m.read8 = [mem](uint32_t a) { return mem[a]; };
    m.write8 = [mem](uint32_t a, uint8_t v) { mem[a] = v; };
    it->second(s, m);
    std::memcpy(cpu->r, s.r, sizeof s.r);
    cpu->n = s.n, cpu->z = s.z, cpu->c = s.c, cpu->v = s.v;
}

void ImageDiff::on_call_address(Cpu* cpu, uint32_t target) {
    current_->failure_ += fmt::format("translated: computed call to {:#x} has no function\n", target);
    cpu->halt = RC_HALT_UNTRANSLATED;
}

// Puts segments and stack back to their initial bytes before each call, so nothing written by an
// earlier call reaches the next. The translated side is filled from our reader, Unicorn from the
// reference when there is one.
void ImageDiff::reset_memory() {
    for (const Segment& seg : under_.image->segments) {
        if (seg.vmsize == 0 || (seg.vmaddr == 0 && seg.filesize == 0)) continue;
        std::vector<uint8_t> bytes(seg.vmsize, 0);
        // File data is cut to the segment's size and the remainder stays zero: filesize 0x1000 in
        // vmsize 0x3000 leaves 0x2000 zero bytes. The sum below is 64-bit so that it cannot wrap;
        // data reaching past the file's end is not copied.
        const uint32_t file = std::min(seg.filesize, seg.vmsize);
        if (seg.fileoff + (uint64_t)file <= under_.image->bytes.size())
            std::memcpy(bytes.data(), under_.image->bytes.data() + seg.fileoff, file);
        std::memcpy(mem_.base() + seg.vmaddr, bytes.data(), bytes.size());
        if (!under_.reference) (void)uc_.write(seg.vmaddr, bytes);
    }
    if (under_.reference) {
        for (const auto& seg : under_.reference->segments) {
            std::vector<uint8_t> bytes(seg.vmsize, 0);
            std::memcpy(bytes.data(), seg.bytes.data(), std::min<size_t>(seg.bytes.size(), bytes.size()));
            (void)uc_.write(seg.addr, bytes);
        }
    }
    std::vector<uint8_t> zero(kStackSize, 0);
    std::memcpy(mem_.base() + (kStackTop - kStackSize), zero.data(), zero.size());
    (void)uc_.write(kStackTop - kStackSize, zero);
}

std::string ImageDiff::compare_memory() {
    std::string diff;
    auto compare = [&](uint32_t addr, uint32_t size) {
        std::vector<uint8_t> ref;
        // The regions come from our reader's segments, so one that the reference did not map shows
        // up here as unreadable.
        if (!uc_.read(addr, size, ref)) {
            diff += fmt::format("unicorn: cannot read {:#x}\n", addr);
            return;
        }
        for (uint32_t i = 0; i < size; ++i) {
            if (mem_.base()[addr + i] != ref[i]) {
                diff += fmt::format("memory {:#x}: translated {:#04x}, unicorn {:#04x}\n", addr + i,
                                    mem_.base()[addr + i], ref[i]);
                return;  // the first differing byte of a region is enough
            }
        }
    };
    for (const Segment& seg : under_.image->segments) {
        if (seg.vmsize == 0 || (seg.vmaddr == 0 && seg.filesize == 0)) continue;
        compare(seg.vmaddr, seg.vmsize);
    }
    compare(kStackTop - kStackSize, kStackSize);
    return diff;
}

// fn is given without the Thumb bit, as known_functions and the lookup use it. Arguments after the
// fourth are ignored.
std::string ImageDiff::compare_call(uint32_t fn, const std::vector<uint32_t>& args) {
    current_ = this;
    failure_.clear();
    GuestState start;
    // Each register gets its own recognisable value, r0 = 0x1111 up to r12 = 0xdddd, before the
    // arguments overwrite the first ones.
    for (int i = 0; i < 13; ++i) start.r[i] = 0x1111 * (i + 1);
    for (size_t i = 0; i < args.size() && i < 4; ++i) start.r[i] = args[i];
    start.r[13] = kStartSp;
    start.r[14] = kReturn;
    start.r[15] = fn;
    start.c = 1;
    RcFn f = lib_.lookup(fn);
    if (!f) return fmt::format("no translated function at {:#x}\n", fn);
    reset_memory();
    uint32_t halt = 0;
    GuestState t = run_translated(f, start, mem_.base(), &halt);
    // Unicorn starts in Thumb state when bit 0 of the start address is set.
    auto known = under_.tctx.known_functions.find(fn);
    const bool thumb = known != under_.tctx.known_functions.end() && known->second;
    auto u = uc_.run(start, thumb ? fn | 1 : fn, kReturn, 50'000'000);
    // Copied only after both runs, since the Unicorn import hooks add to failure_ as well.
    std::string diff = failure_;
    if (halt) diff += fmt::format("translated run halted ({})\n", halt);
    if (!u) return diff + u.error() + "\n";
    diff += compare_states(t, *u, true);
    diff += compare_memory();
    return diff;
}

}  // namespace qvx::difftest
