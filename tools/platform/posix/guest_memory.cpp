#include "guest_memory.h"

#include <sys/mman.h>

namespace qvx::platform {

uint8_t* reserve_guest_memory() {
    // Anonymous private pages read as zero; MAP_NORESERVE leaves the commit
    // to first touch, so an untouched guest space costs no memory.
    void* block = mmap(nullptr, kGuestAddressSpace + kGuestMemoryTail, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
}

}  // namespace qvx::platform
