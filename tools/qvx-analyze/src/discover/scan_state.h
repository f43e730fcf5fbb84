// What one scan of a function keeps while it walks: the register models, the
// addresses inside the function that hold data, and the switch recognisers'
// compare and table-address states. Shared by the walk and the recognisers.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>

#include "discover/function_scan.h"

namespace qvx {

enum class Provenance : uint8_t { unknown, deref, field, virtual_slot, computed, import };

const char* provenance_text(Provenance kind);

struct ProvenanceEntry {
    Provenance kind = Provenance::unknown;
    uint32_t value = 0;
};

struct LiteralEntry {
    bool known = false;
    uint32_t value = 0;
};

struct CompareState {
    bool seen = false;
    unsigned reg = 0;
    uint32_t value = 0;
    uint32_t at = 0;
};

struct TableAddressState {
    bool seen = false;
    unsigned reg = 0;
    uint32_t table = 0;
    uint32_t at = 0;
};

struct ScanState {
    ScanState(const MachoImage& img, uint32_t first, uint32_t stop) : image(img), start(first), end(stop) {}

    const MachoImage& image;
    uint32_t start;
    uint32_t end;
    std::array<LiteralEntry, 16> literals{};
    std::array<ProvenanceEntry, 16> provenance{};
    std::unordered_set<uint32_t> data;
    CompareState compare;
    TableAddressState table_address;
    FunctionScan result;
};

}  // namespace qvx
