// A small in-memory image for translator tests: code words laid out from a
// base address in one file-backed segment, with optional import stubs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "macho/macho_image.h"
#include "translate/translation_records.h"

namespace qvx::test {

inline MachoImage image_with_words(uint32_t base, const std::vector<uint32_t>& words) {
    MachoImage image;
    image.bytes.resize(words.size() * 4);
    std::memcpy(image.bytes.data(), words.data(), image.bytes.size());
    Segment seg;
    seg.vmaddr = base;
    seg.vmsize = (uint32_t)image.bytes.size();
    seg.fileoff = 0;
    seg.filesize = (uint32_t)image.bytes.size();
    image.segments.push_back(seg);
    Section text;
    text.segname = "__TEXT";
    text.sectname = "__text";
    text.addr = base;
    text.size = seg.vmsize;
    image.sections.push_back(text);
    image.text_addr = base;
    image.text_size = seg.vmsize;
    return image;
}

inline MachoImage image_with_halfwords(uint32_t base, const std::vector<uint16_t>& halves) {
    std::vector<uint32_t> words((halves.size() + 1) / 2);
    std::memcpy(words.data(), halves.data(), halves.size() * 2);
    return image_with_words(base, words);
}

// Adds an import of kind "stub" at addr, numbered in import order.
inline void add_stub(MachoImage& image, TranslationContext& tctx, uint32_t addr,
                     const std::string& name) {
    uint32_t n = 0;
    for (const auto& imp : image.imports) n += imp.kind == "stub";
    image.imports.push_back(ImportRecord{"0x" + [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", addr);
        return std::string(buf);
    }(), "stub", name});
    tctx.import_stubs[addr] = n;
}

}  // namespace qvx::test
