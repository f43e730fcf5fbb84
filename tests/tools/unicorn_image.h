// Runs code of a linked armv7 image under Unicorn: maps the image's segments
// at their addresses, answers calls to imports with host functions, and calls
// functions with arguments. The differential tests use map_linked_image with
// their own engine; ImageMachine is the whole loop for simpler tests.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "linked_image.h"
#include "support/result.h"

namespace qvx::testing {

// Maps every segment of img (page-rounded, read/write/execute) into uc and
// writes its file-backed bytes; the rest of each segment reads as zero.
Status map_linked_image(uc_engine* uc, const LinkedImage& img);

class ImageMachine {
public:
    static constexpr uint32_t kStackTop = 0xF0100000;
    static constexpr uint32_t kStackSize = 0x100000;
    static constexpr uint32_t kHostCalls = 0xFFFE0000;  // one 4-byte slot per bound import
    static constexpr uint32_t kReturn = 0xFFFF0000;     // lr of a call(): the run stops here

    using Handler = std::function<void(ImageMachine&)>;

    ImageMachine();
    ~ImageMachine();
    ImageMachine(const ImageMachine&) = delete;
    ImageMachine& operator=(const ImageMachine&) = delete;

    uc_engine* engine() const { return uc_; }

    // Maps the image (several may be loaded, each at its own address); every
    // import pointer then leads to a slot that fails the run ("call to
    // unbound import NAME") until on_import or bind_between_images binds it.
    // The image must outlive the machine.
    Status load(const LinkedImage& img);
    // Points every import pointer of each loaded image whose name another
    // loaded image exports at that export, as the loader binds images.
    Status bind_between_images();
    // Calls of the import run handler (arguments in r0..r3, result into r0).
    void on_import(const std::string& name, Handler handler);
    // Fills every pointer for a data import with value.
    Status bind_data(const std::string& name, uint32_t value);
    // Maps zeroed memory for data the test owns.
    Status map(uint32_t addr, uint32_t size);

    // Calls fn (bit 0 set for Thumb) with up to four arguments in r0..r3 and
    // the rest on the stack; gives r0 when the function returns.
    Result<uint32_t> call(uint32_t fn, const std::vector<uint32_t>& args, uint64_t max_instructions = 10'000'000);

    uint32_t reg(int n) const;  // r0..r15
    void set_reg(int n, uint32_t value);
    Result<uint32_t> read32(uint32_t addr) const;
    Status write32(uint32_t addr, uint32_t value);

private:
    void host_call(uint32_t addr);
    uint32_t slot_for(const std::string& name);

    uc_engine* uc_ = nullptr;
    uc_hook hook_ = 0;
    std::vector<const LinkedImage*> images_;
    std::vector<std::string> slot_names_;
    std::vector<Handler> handlers_;
    std::string failure_;
};

}  // namespace qvx::testing
