// A guest game run in the test's own process: its game library loaded, fresh
// guest memory, its images loaded and bound, the machine published for the
// game library's callbacks. The test then sets up what the run needs (a
// window in machine.gfx, say) and calls guest functions with run_guest.
//
//   const GuestBuild& build = build_guest_game(fixture_path("my_game.ipa"));
//   ASSERT_TRUE(build.ok) << build.log;
//   auto guest = load_guest_machine(build);
//   ASSERT_TRUE(guest.ok()) << guest.error();
//   qvx::Result<uint32_t> r0 = qvx::run_guest(guest->machine(), guest->code_symbol("_f"), 1, 2, 0, 0);
//
// A process loads one game library for its life: every GuestMachine of a
// test program must come from the same build.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "guest_run.h"
#include "host/images.h"
#include "host/machine.h"
#include "support/result.h"

namespace qvx::testing {

class GuestMachine {
public:
    GuestMachine(std::unique_ptr<Machine> machine, std::vector<LoadedImage> images);
    ~GuestMachine();
    GuestMachine(GuestMachine&&) noexcept;
    GuestMachine& operator=(GuestMachine&&) noexcept;

    Machine& machine() { return *machine_; }
    const std::vector<LoadedImage>& images() const { return images_; }
    // The address of the game's (first image's) symbol, with bit 0 set for
    // Thumb code; 0 when there is none.
    uint32_t code_symbol(const std::string& name) const;
    uint32_t data_symbol(const std::string& name) const;

private:
    std::unique_ptr<Machine> machine_;  // at a fixed address: it is published
    std::vector<LoadedImage> images_;
};

Result<GuestMachine> load_guest_machine(const GuestBuild& build);

}  // namespace qvx::testing
