// Whole-image differential runs: every function of an image is translated,
// built into one game library, and each call is run translated and under
// Unicorn from the same start state, with import stubs answered by the same
// host handlers on both sides. Registers r0-r14, N/Z/C/V, the VFP registers
// and every byte of the image's segments and of the stack are compared.
//
// Left out by design, and nowhere else:
//  - r15: the translation never writes it (a popped return address that is
//    not used is not read at all);
//  - the Q flag: not kept by the translation (random sequences never read it
//    back through MRS after an instruction that may set it);
//  - STREX status: a store-exclusive always succeeds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diff_harness.h"
#include "linked_image.h"
#include "translate/translation_records.h"

namespace qvx::difftest {

// Guest memory as an import handler sees it, on either side.
struct GuestMemoryAccess {
    std::function<uint8_t(uint32_t)> read8;
    std::function<void(uint32_t, uint8_t)> write8;
};

// Answers one import: arguments in r0..r3 and on the stack, result into r0 (r1).
using ImportHandler = std::function<void(GuestState&, GuestMemoryAccess&)>;

// Handlers for the compiler-runtime helpers and the few C library calls the
// corpus makes, by Mach-O symbol name.
std::map<std::string, ImportHandler> standard_import_handlers();

struct ImageUnderTest {
    const MachoImage* image = nullptr;
    TranslationContext tctx;                    // image pointer filled in by the runner
    std::vector<FunctionListEntry> functions;   // what is translated
    std::map<uint32_t, std::string> stub_names;  // stub addr -> import name
    // When set, Unicorn's memory and import stubs come from this independent
    // reading of the same file, so a fault of our reader shows as a difference.
    const testing::LinkedImage* reference = nullptr;
};

// Fills tctx.known_functions, import stubs and the code limit of an image
// from its code symbols and imports, and lists its ARM functions (each up to
// the next symbol or the end of __text).
ImageUnderTest describe_image(const MachoImage& image);

// A linked fixture image read twice: by our reader (what is translated) and
// by the independent linked-image reader (what Unicorn runs), with its code
// symbols by address. Held behind a pointer since ImageUnderTest points into it.
struct CorpusImage {
    MachoImage image;
    testing::LinkedImage reference;
    std::map<uint32_t, std::string> names;
};
Result<std::unique_ptr<CorpusImage>> load_corpus_image(const std::string& path);

// True when fn and everything it calls, to any depth, were translated: only
// such functions can be compared call by call.
bool call_tree_translated(const FunctionTranslations& tr, uint32_t fn);

class ImageDiff {
public:
    static constexpr uint32_t kStackTop = 0xF0800000;
    static constexpr uint32_t kStackSize = 0x40000;
    static constexpr uint32_t kStartSp = 0xF07FFF00;
    static constexpr uint32_t kReturn = 0xFFFF0000;

    // Translates and builds; refusals are kept for the caller to judge.
    static Result<ImageDiff*> create(ImageUnderTest image, const std::string& dir, const std::string& name,
                                     std::map<std::string, ImportHandler> handlers);
    ~ImageDiff();

    const FunctionTranslations& translations() const { return translations_; }

    // Calls fn with r0..r3 = args from the same start state on both sides;
    // an empty text when they agree, else what differs.
    std::string compare_call(uint32_t fn, const std::vector<uint32_t>& args);

private:
    ImageDiff() = default;
    void reset_memory();
    std::string compare_memory();

    ImageUnderTest under_;
    std::map<std::string, ImportHandler> handlers_;
    FunctionTranslations translations_;
    GameLibrary lib_;
    GuestMemory mem_;
    UnicornRun uc_;
    std::string failure_;  // an unanswered import or computed call on the translated side
    static ImageDiff* current_;
    static void on_call_slot(Cpu* cpu, uint32_t stub);
    static void on_call_address(Cpu* cpu, uint32_t target);
};

}  // namespace qvx::difftest
