// Screenshots in two halves: a present that finds capture_requested set reads
// the finished window image back before the swap; the per-frame bookkeeping
// then writes it as a 24-bit bottom-up BMP file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "render/captured_frame.h"
#include "support/result.h"

namespace qvx {

struct Gfx;

// The window's back buffer, width x height, blue first, bottom row first.
CapturedFrame capture_back_buffer(Gfx& gfx, uint32_t width, uint32_t height);

// Takes the captured frame out of gfx and writes it to path, creating or
// replacing the file. Without a capture: "no frame was captured for this
// screenshot"; a file error names the path.
Status write_screenshot_bmp(Gfx& gfx, const std::filesystem::path& path);

// The whole BMP file of a frame: the 54-byte header, then each row padded to
// a multiple of 4 bytes with zeros.
std::vector<uint8_t> bmp_file(const CapturedFrame& frame);

}  // namespace qvx
