/*
 * Grows a map of function starts until a pass finds nothing new or the pass limit is reached. The
 * seeds go in first, with the prologue scan last because it relies on the Thumb functions already
 * known. Each pass then cuts the map into extents, scans them, and turns call targets and code
 * pointers into further starts. A new start shortens the extent it falls in, so extents and scans
 * must be made again after the map has grown. Membership in the ranges of image_code decides which
 * targets count as code.
 */
#include "discover/discovery_passes.h"

#include <algorithm>
#include <ostream>

#include <fmt/format.h>

#include "discover/function_starts.h"

namespace qvx {

// One unsigned comparison tests both bounds: an address below text_addr wraps to a huge
// difference. With text_addr 0x4000, the address 0x3FFC gives 0xFFFFFFFC, which is not below the
// size.
bool in_text(const MachoImage& image, uint32_t addr) {
    return addr - image.text_addr < image.text_size;
}

uint32_t text_end(const MachoImage& image) { return image.text_addr + image.text_size; }

ImageCode image_code(const MachoImage& image) {
    ImageCode code{image.text_addr, image.text_size, {}};
    for (const Section& s : image.sections) {
        if (s.segname != "__TEXT" || s.sectname == "__text" || s.sectname == "__stub_helper") continue;
        // The low byte of the flags is the section type, a number to compare as a whole; the
        // instruction attributes are single bits above it.
        if (!(s.flags & (kPureInstructions | kSomeInstructions)) || (s.flags & 0xFFu) == kSymbolStubs) continue;
        // The scans read code with the readers that stop the program.
        if (s.size == 0 || uint64_t{s.addr} + s.size >= uint64_t{1} << 32 || !image_bytes_at(image, s.addr, s.size))
            continue;
        code.more.push_back({s.addr, s.addr + s.size});
    }
    // Ascending order lets the overlap test below look just at the last range kept, and the
    // lookups in function_map.cpp search these ranges by halves.
    std::sort(code.more.begin(), code.more.end(),
              [](const CodeRange& a, const CodeRange& b) { return a.begin < b.begin; });
    // Sections that overlap __text or one kept before them are passed over.
    std::vector<CodeRange> apart;
    // For [0x100,0x200), [0x180,0x240) and [0x200,0x300) the second is dropped and the third is
    // kept, because it is compared with the end of the first, 0x200.
    for (const CodeRange& r : code.more) {
        // The sum is taken in 64 bits so that a __text ending at the top of the address space does
        // not wrap to a small end.
        const bool over_text = r.begin < uint64_t{image.text_addr} + image.text_size && image.text_addr < r.end;
        if (over_text || (!apart.empty() && r.begin < apart.back().end)) continue;
        apart.push_back(r);
    }
    code.more = std::move(apart);
    return code;
}

namespace {

void scan_section_for_prologues(const MachoImage& image, const std::vector<Extent>& extents, uint32_t begin,
                                uint32_t end, FunctionMap& map) {
    uint32_t a = begin;
    // Testing a <= end first keeps the unsigned difference from wrapping, and a tail of fewer than
    // four bytes is never read as a word.
    while (a <= end && end - a >= 4) {
        const Extent* e = find_extent(extents, a);
        // Thumb extents are stepped over in halfwords, since their bytes could look like an ARM
        // push by chance. An address in no extent is read as ARM.
        if (e && e->thumb) {
            a += 2;
            continue;
        }
        // Leaving Thumb code at a halfword boundary: ARM code is word aligned.
        if (a % 4 != 0) {
            a += 4 - a % 4;
            continue;
        }
        uint32_t w = image_read_u32(image, a);
        // The mask leaves the other registers free but demands lr, bit 14 of the list. 0xE92D40F0,
        // push {r4-r7, lr}, matches; 0xE92D000F, push {r0-r3}, does not.
        if ((w & 0xFFFF4000u) == 0xE92D4000u) {
            // A push right after another push continues the same prologue and must not start a
            // second function inside it. The bound keeps the look back within this section.
            bool second_push = a >= begin + 4 && (image_read_u32(image, a - 4) & 0xFFFF0000u) == 0xE92D0000u;
            if (!second_push) add_seed(map, a, false, Source::prologue);
        }
        a += 4;
    }
}

}  // namespace

void scan_for_prologues(const MachoImage& image, FunctionMap& map) {
    const ImageCode code = image_code(image);
    // The extents are taken once, before any section is scanned. Prologue seeds are ARM and lie
    // outside Thumb extents, so adding them cannot make the Thumb areas to skip out of date.
    const std::vector<Extent> extents = function_extents(map, code);
    scan_section_for_prologues(image, extents, image.text_addr, text_end(image), map);
    for (const CodeRange& r : code.more) scan_section_for_prologues(image, extents, r.begin, r.end, map);
}

void seed_loader_called_functions(const MachoImage& image, FunctionMap& map) {
    const ImageCode code = image_code(image);
    for (const Section& section : image.sections) {
        const uint32_t type = section.flags & 0xFFu;
        if (type != kModInitFuncPointers && type != kModTermFuncPointers) continue;
        const AddressRange words = image_section_range(image, section);
        // The 64-bit counter keeps at + 4 from wrapping near the top of the address space, and an
        // incomplete last word is left out.
        for (uint64_t at = words.begin; at + 4 <= words.end; at += 4) {
            const std::optional<uint32_t> word = image_try_read_u32(image, static_cast<uint32_t>(at));
            if (!word) continue;
            // Bit 0 carries the mode: the word 0x5001 seeds a Thumb function at 0x5000.
            const uint32_t target = *word & ~1u;
            if (in_code(code, target)) add_seed(map, target, (*word & 1u) != 0, Source::code_pointer);
        }
    }
}

SeededMap seed_functions(const MachoImage& image, const ObjcMethodList& objc,
                         const std::vector<VtableRecord>& vtables,
                         const std::vector<CodePointerEntry>& data_pointers) {
    SeededMap seeded;
    // A symbol outside the code (a broken or hand-made symbol table) would
    // make an extent that runs backwards or beyond the code.
    const ImageCode code = image_code(image);
    // Symbols come first so that their names stay when a later source finds the same address.
    for (const ImageSymbol& sym : image.code_symbols)
        if (in_code(code, sym.addr)) add_seed(seeded.map, sym.addr, sym.thumb, Source::symbol, sym.name);
    for (const ObjcMethodRecord& m : objc.methods)
        if (in_text(image, m.imp)) add_seed(seeded.map, m.imp, m.thumb, Source::objc, m.name);
    for (const VtableRecord& vt : vtables) {
        for (const VtableGroup& group : vt.groups) {
            for (size_t i = 0; i < group.slots.size(); ++i) {
                // Empty slots and slots that lead outside __text seed nothing. A target shared by
                // several vtables is one map entry but gives a pointer for each slot that holds
                // it.
                uint32_t v = group.slots[i];
                uint32_t target = v & ~1u;
                if (v == 0 || !in_text(image, target)) continue;
                add_seed(seeded.map, target, (v & 1u) != 0, Source::vtable);
                seeded.code_pointers.push_back(
                    {"vtable", group.slots_at + 4 * static_cast<uint32_t>(i), target, (v & 1u) != 0});
            }
        }
    }
    seed_loader_called_functions(image, seeded.map);
    // The order matters here: Thumb functions missing from the map at this point would be read as
    // ARM words.
    scan_for_prologues(image, seeded.map);
    // Data pointers are not seeds yet; the passes put them to pointer_starts_function first.
    seeded.code_pointers.insert(seeded.code_pointers.end(), data_pointers.begin(),
                                data_pointers.end());
    return seeded;
}

std::vector<FunctionScan> scan_all_functions(const MachoImage& image,
                                             const std::vector<Extent>& extents) {
    std::vector<FunctionScan> scans;
    scans.reserve(extents.size());
    for (const Extent& e : extents) scans.push_back(scan_function(image, e.start, e.end, e.thumb));
    return scans;
}

DiscoveryResult run_discovery_passes(const MachoImage& image, SeededMap seeded, std::ostream& out) {
    DiscoveryResult result;
    result.map = std::move(seeded.map);
    result.code_pointers = std::move(seeded.code_pointers);
    // Marks where the static pointers end, so that a pass can drop the literal and pic pointers of
    // the pass before it and keep these.
    const size_t static_pointers = result.code_pointers.size();
    FunctionMap& map = result.map;
    uint32_t created = 0;
    const ImageCode code = image_code(image);

    for (uint32_t pass = 1;; ++pass) {
        result.passes = pass;
        result.mode_mismatches = 0;
        result.extents = function_extents(map, code);
        result.scans = scan_all_functions(image, result.extents);
        const std::vector<Extent>& extents = result.extents;

        std::vector<NewSeed> seeds;
        for (const FunctionScan& scan : result.scans) {
            for (const CallSite& call : scan.call_sites) {
                // Tail branches add no start here, so a jump into the middle of a function does
                // not split it.
                if (call.tail || !in_code(code, call.target)) continue;
                auto known = map.find(call.target);
                if (known != map.end()) {
                    // The map keeps its mode and the disagreement is just counted. The counter
                    // restarts with each pass, or one call would count several times.
                    if (known->second.thumb != call.thumb) ++result.mode_mismatches;
                    continue;
                }
                const Extent* e = find_extent(extents, call.target);
                // The label depends on the extent around the target: the same mode there gives
                // bl_target, another mode or no extent gives blx_target.
                Source source = e && e->thumb == call.thumb ? Source::bl_target : Source::blx_target;
                seeds.push_back({call.target, call.thumb, source});
            }
        }

        // Switch cases and pic targets are gathered from all scans before any pointer is judged,
        // because the pointer and the code that explains it may lie in different functions.
        AddressSet switch_cases;
        for (const FunctionScan& scan : result.scans)
            for (const SwitchTable& table : scan.switch_tables)
                switch_cases.insert(table.targets.begin(), table.targets.end());

        result.code_pointers.resize(static_pointers);
        AddressSet pic_targets;
        for (const FunctionScan& scan : result.scans) {
            for (uint32_t v : scan.literal_values)
                if (in_code(code, v & ~1u))
                    result.code_pointers.push_back({"literal", 0, v & ~1u, (v & 1u) != 0});
            for (const PicPair& pair : scan.pic_pairs) {
                if (!in_code(code, pair.value & ~1u)) continue;
                result.code_pointers.push_back({"pic", pair.at, pair.value & ~1u, (pair.value & 1u) != 0});
                pic_targets.insert(pair.value & ~1u);
            }
        }

        // Static pointers are judged again in each pass, since the extents and switch cases they
        // are tested against have changed.
        for (const CodePointerEntry& p : result.code_pointers)
            if (pointer_starts_function(image, p, map, extents, switch_cases, pic_targets))
                seeds.push_back({p.target, p.thumb, Source::code_pointer});

        created = 0;
        // Calls stand before pointers in seeds, so a call settles the mode when both find the same
        // new start. Two calls to one new address add one entry and count once in created.
        for (const NewSeed& seed : seeds) {
            auto [it, inserted] = map.try_emplace(seed.addr & ~1u);
            if (inserted) {
                it->second.thumb = seed.thumb;
                ++created;
            }
            auto& sources = it->second.sources;
            if (std::find(sources.begin(), sources.end(), seed.source) == sources.end())
                sources.push_back(seed.source);
        }

        out << fmt::format("pass {}: {} functions, {} new\n", pass, map.size(), created);
        if (created == 0 || pass >= kMaxDiscoveryPasses) break;
    }

    // Stopping at the pass limit can leave starts that the last extents do not know. When created
    // is 0 the extents already match the map.
    if (created != 0) {
        result.extents = function_extents(map, code);
        result.scans = scan_all_functions(image, result.extents);
    }
    return result;
}

}  // namespace qvx
