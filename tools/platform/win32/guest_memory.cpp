#include "guest_memory.h"

#include <windows.h>

namespace qvx::platform {

uint8_t* reserve_guest_memory() {
    // Committed pages read as zero and take physical memory only when first
    // touched; committing the whole block up front keeps every guest access
    // a plain load or store, with no fault handler in between.
    void* block = VirtualAlloc(nullptr, kGuestAddressSpace + kGuestMemoryTail, MEM_RESERVE | MEM_COMMIT,
                               PAGE_READWRITE);
    return static_cast<uint8_t*>(block);
}

}  // namespace qvx::platform
