#include "libc/guest_qsort.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/guest_call.h"
#include "host/machine.h"
#include "libc/guest_range.h"

namespace qvx {
namespace {

constexpr uint32_t kInsertionLimit = 20;  // counts up to this sort by insertion
constexpr size_t kMinRun = 16;            // shorter stretches are first sorted by insertion

// The order test over indices. The guest array is not written while it is
// used, so every call sees the elements as they were.
struct Order {
    Cpu& cpu;
    uint32_t base, size, comparator;

    // x before y: the comparator is negative for (x, y). Once the guest has
    // stopped, nothing more is called and nothing is before anything.
    bool less(uint32_t x, uint32_t y) const {
        if (cpu.halt != 0) return false;
        const uint32_t r0 = call_guest(cpu, comparator, {base + size * x, base + size * y});
        return int32_t(r0) < 0;
    }
};

// Insertion sort of idx[from, to): each index is compared with the ones
// before it, nearest first, itself as the comparator's first argument.
void insertion_sort(const Order& order, std::vector<uint32_t>& idx, size_t from, size_t to) {
    for (size_t k = from + 1; k < to; ++k) {
        const uint32_t x = idx[k];
        size_t j = k;
        while (j > from && order.less(x, idx[j - 1])) {
            idx[j] = idx[j - 1];
            --j;
        }
        idx[j] = x;
    }
}

// Natural merge sort: stretches already in order are found (short ones made
// up to kMinRun by insertion), then neighbours merged pairwise until one is
// left. A right element goes first only when it is less than the left one,
// which keeps equal elements in their order.
void merge_sort(const Order& order, std::vector<uint32_t>& idx) {
    const size_t n = idx.size();
    std::vector<size_t> runs;  // start of each run; the last ends at n
    for (size_t start = 0; start < n;) {
        size_t end = start + 1;
        while (end < n && !order.less(idx[end], idx[end - 1])) ++end;
        if (end - start < kMinRun) {
            end = std::min(n, start + kMinRun);
            insertion_sort(order, idx, start, end);
        }
        runs.push_back(start);
        start = end;
    }
    std::vector<uint32_t> merged(n);
    while (runs.size() > 1) {
        std::vector<size_t> next;
        for (size_t r = 0; r < runs.size(); r += 2) {
            const size_t lo = runs[r];
            if (r + 1 == runs.size()) {
                std::copy(idx.begin() + lo, idx.end(), merged.begin() + lo);
                next.push_back(lo);
                break;
            }
            const size_t mid = runs[r + 1], hi = r + 2 < runs.size() ? runs[r + 2] : n;
            size_t i = lo, j = mid, out = lo;
            while (i < mid && j < hi) merged[out++] = order.less(idx[j], idx[i]) ? idx[j++] : idx[i++];
            while (i < mid) merged[out++] = idx[i++];
            while (j < hi) merged[out++] = idx[j++];
            next.push_back(lo);
        }
        idx.swap(merged);
        runs.swap(next);
    }
}

}  // namespace

void guest_qsort(Machine& machine, Cpu& cpu) {
    const uint32_t base = cpu.r[0], count = cpu.r[1], size = cpu.r[2], comparator = cpu.r[3];
    const uint64_t bytes = uint64_t{count} * size;
    if (count < 2 || bytes > 0xFFFFFFFFu) {
        cpu.r[0] = 0;
        return;
    }
    const Order order{cpu, base, size, comparator};
    std::vector<uint32_t> idx(count);
    for (uint32_t i = 0; i < count; ++i) idx[i] = i;
    if (count <= kInsertionLimit)
        insertion_sort(order, idx, 0, count);
    else
        merge_sort(order, idx);

    // Every element copied once into the snapshot and once back.
    const std::vector<uint8_t> snapshot = guest_range_bytes(machine.mem, base, size_t(bytes));
    for (uint32_t k = 0; k < count; ++k)
        write_guest_range(machine.mem, base + k * size, snapshot.data() + size_t(idx[k]) * size, size);
    cpu.r[0] = 0;
}

}  // namespace qvx
