/*
 * Turns a finished guest build into a machine in this process and looks up symbols in its first
 * image. load_guest_machine goes from the game library to the image list, guest memory, the images
 * and their imports, and returns an error at the first step that reports one. The machine is
 * published last, and the GuestMachine that owns it withdraws it on destruction.
 */
#include "guest_machine.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "guest_memory.h"
#include "host/game_library.h"
#include "test_support.h"

namespace qvx::testing {

GuestMachine::GuestMachine(std::unique_ptr<Machine> machine, std::vector<LoadedImage> images)
    : machine_(std::move(machine)), images_(std::move(images)) {}

GuestMachine::~GuestMachine() {
    // A moved-from object holds no machine, and a later load may have published another; neither
    // case may clear the pointer.
    if (machine_ && machine_pointer() == machine_.get()) publish_machine(nullptr);
}

GuestMachine::GuestMachine(GuestMachine&&) noexcept = default;
GuestMachine& GuestMachine::operator=(GuestMachine&&) noexcept = default;

uint32_t GuestMachine::code_symbol(const std::string& name) const {
    if (images_.empty()) return 0;
    // A Thumb function at 0x1000 comes back as 0x1001.
    for (const ImageSymbol& s : images_[0].image.code_symbols)
        if (s.name == name) return s.addr | (s.thumb ? 1u : 0u);
    return 0;
}

uint32_t GuestMachine::data_symbol(const std::string& name) const {
    if (images_.empty()) return 0;
    for (const ImageSymbol& s : images_[0].image.data_symbols)
        if (s.name == name) return s.addr;
    return 0;
}

Result<GuestMachine> load_guest_machine(const GuestBuild& build) {
    if (!build.ok) return make_error("the guest game did not build:\n" + build.log);
    // A second load keeps the first library.
    if (Status loaded = load_game_library(build.folder); !loaded) return make_error(loaded.error());
    const std::filesystem::path list_path = build.folder / "recomp" / "images.json";
    const std::string text = read_file_text(list_path.string());
    // With exceptions off, broken or empty text gives a discarded value, caught by the next check.
    const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return make_error(list_path.string() + ": not a JSON array");
    uint8_t* mem = platform::reserve_guest_memory();
    if (mem == nullptr) return make_error("could not allocate 4 GiB of guest memory");
    // On the heap the machine keeps its address when the GuestMachine around it is moved.
    auto machine = std::make_unique<Machine>(machine_new(mem, {}));
    auto images = load_images(*machine, build.folder, list);
    if (!images) return make_error(images.error());
    bind_imports(*machine, *images);
    publish_machine(machine.get());
    return GuestMachine(std::move(machine), std::move(*images));
}

}  // namespace qvx::testing
