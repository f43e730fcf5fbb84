#include <vector>

#include "macho/macho_format.h"

namespace qvx::macho {

namespace {

// The trie comes from the file: a node reached twice (a cycle or shared
// node) or a path deeper than any real name makes it unreadable.
constexpr size_t kMaxTrieDepth = 1024;
constexpr size_t kMaxNameLength = 16384;

constexpr uint64_t kExportReexport = 0x08;
constexpr uint64_t kExportStubAndResolver = 0x10;

}  // namespace

std::optional<std::vector<ExportEntry>> read_export_trie(std::span<const uint8_t> trie) {
    std::vector<ExportEntry> out;
    if (trie.empty()) return out;
    // Edges reached so far; a name is put together from its edge labels only
    // at a terminal, so pending work stays as small as the trie itself.
    struct Edge {
        uint64_t node;
        size_t parent;  // index into edges, or npos for the root
        std::string_view label;
        size_t depth;
        size_t name_length;
    };
    constexpr size_t npos = size_t(-1);
    std::vector<Edge> edges{{0, npos, {}, 0, 0}};
    // Work items: an edge whose node is still to be read, or, once its
    // children are queued, the node's own export to give after them.
    struct Item {
        size_t edge;
        bool emit;
        uint64_t offset;
    };
    std::vector<Item> stack{{0, false, 0}};
    std::vector<bool> seen(trie.size(), false);
    auto name_of = [&](size_t e) {
        std::string name(edges[e].name_length, '\0');
        for (size_t at = name.size(); e != npos; e = edges[e].parent) {
            at -= edges[e].label.size();
            name.replace(at, edges[e].label.size(), edges[e].label);
        }
        return utf8_text(name);
    };
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.emit) {
            out.push_back(ExportEntry{name_of(item.edge), item.offset});
            continue;
        }
        const size_t e = item.edge;
        const Edge edge = edges[e];
        if (edge.node >= trie.size() || seen[edge.node] || edge.depth > kMaxTrieDepth ||
            edge.name_length > kMaxNameLength)
            return std::nullopt;
        seen[edge.node] = true;

        Stream s{trie, size_t(edge.node)};
        auto terminal = s.uleb();
        if (!terminal || !fits(s.pos, *terminal, trie.size())) return std::nullopt;
        const size_t children_at = s.pos + size_t(*terminal);
        if (*terminal != 0) {
            Stream info{trie.first(children_at), s.pos};
            auto flags = info.uleb();
            if (!flags) return std::nullopt;
            if (*flags & kExportReexport) {
                // Defined in another image: nothing here to bind to.
                if (!info.uleb() || !info.cstr()) return std::nullopt;
            } else {
                auto offset = info.uleb();
                if (!offset) return std::nullopt;
                if ((*flags & kExportStubAndResolver) && !info.uleb()) return std::nullopt;
                stack.push_back(Item{e, true, *offset});
            }
        }
        s.pos = children_at;
        if (s.at_end()) return std::nullopt;
        const uint8_t count = s.byte();
        const size_t first_child = edges.size();
        for (uint8_t i = 0; i < count; ++i) {
            auto label = s.cstr();
            if (!label) return std::nullopt;
            auto child = s.uleb();
            if (!child) return std::nullopt;
            edges.push_back(Edge{*child, e, *label, edge.depth + 1, edge.name_length + label->size()});
        }
        // Children in their stored order, each subtree before the node's own
        // export (the order llvm-objdump lists them in).
        for (size_t c = edges.size(); c > first_child; --c) stack.push_back(Item{c - 1, false, 0});
    }
    return out;
}

void fill_exports(MachoImage& image, const LoadCommands& lc, const std::vector<RawSymbol>& symbols) {
    std::optional<std::vector<ExportEntry>> entries;
    if (lc.dyld_info && lc.dyld_info->export_size != 0 &&
        fits(lc.dyld_info->export_off, lc.dyld_info->export_size, image.bytes.size()))
        entries = read_export_trie(
            std::span<const uint8_t>(image.bytes).subspan(lc.dyld_info->export_off, lc.dyld_info->export_size));
    if (entries && !entries->empty()) {
        const uint32_t base = image_base(image.segments);
        for (ExportEntry& e : *entries) image.exports.push_back(ImageExport{std::move(e.name), base + uint32_t(e.offset)});
        return;
    }
    for (const RawSymbol& s : symbols)
        if ((s.n_type & 0x0F) == 0x0F) image.exports.push_back(ImageExport{s.name, s.n_value});
}

}  // namespace qvx::macho
