// A hand-laid image in memory for the edge cases that real compiler output
// never shows: one file-backed segment (plus an optional zero-fill tail), its
// sections, data symbols and dyld bindings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "macho/macho_image.h"

namespace qvx::testing {

class SyntheticImage {
public:
    // file_size bytes at base are file-backed; the segment runs on to
    // base + vm_size as zero fill.
    SyntheticImage(uint32_t base, uint32_t file_size, uint32_t vm_size = 0) : base_(base) {
        image_.bytes.assign(file_size, 0);
        image_.segments.push_back({base, std::max(vm_size, file_size), 0, file_size});
    }

    SyntheticImage& text(uint32_t addr, uint32_t size) {
        image_.text_addr = addr;
        image_.text_size = size;
        section("__TEXT", "__text", addr, size, 0x80000400);
        return *this;
    }

    SyntheticImage& section(std::string seg, std::string sect, uint32_t addr, uint32_t size, uint32_t flags = 0) {
        image_.sections.push_back({std::move(seg), std::move(sect), addr, size, flags});
        return *this;
    }

    SyntheticImage& word(uint32_t addr, uint32_t value) {
        for (int i = 0; i < 4; ++i) image_.bytes.at(addr - base_ + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }

    SyntheticImage& cstr(uint32_t addr, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) image_.bytes.at(addr - base_ + i) = static_cast<uint8_t>(text[i]);
        image_.bytes.at(addr - base_ + text.size()) = 0;
        return *this;
    }

    SyntheticImage& symbol(std::string name, uint32_t addr) {
        image_.data_symbols.push_back({std::move(name), addr, false});
        return *this;
    }

    SyntheticImage& bind(uint32_t addr, std::string name) {
        image_.bind_names[addr] = std::move(name);
        return *this;
    }

    // Data symbols come out sorted by address, stably, as the reader gives them.
    MachoImage build() const {
        MachoImage image = image_;
        std::stable_sort(image.data_symbols.begin(), image.data_symbols.end(),
                         [](const ImageSymbol& a, const ImageSymbol& b) { return a.addr < b.addr; });
        return image;
    }

private:
    uint32_t base_;
    MachoImage image_;
};

}  // namespace qvx::testing
