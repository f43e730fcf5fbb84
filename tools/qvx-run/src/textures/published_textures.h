// The GL names of two images of the game the overlay draws with: its menu
// font sheet and its icon sheet, found by their keys as the game uploads them.
// Read without the texture lock; 0 while no texture holds the image.
#pragma once

#include <atomic>
#include <cstdint>

namespace qvx {

std::atomic<uint32_t>& game_font_texture();
std::atomic<uint32_t>& game_icon_texture();

// The keys the upload hook looks for.
struct PublishedKeys {
    uint64_t font = 0x472a77af9c172955ull;
    uint64_t icon = 0xdd03c4452c8f1094ull;
};
PublishedKeys published_texture_keys();
// Tests swap in keys of images they can make.
void set_published_texture_keys(PublishedKeys keys);

}  // namespace qvx
