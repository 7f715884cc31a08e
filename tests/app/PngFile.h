#pragma once
// Saves a part of an X screen as a PNG file.
#include <filesystem>

#include "app/X11Windows.h"

namespace zol::test {

// False when the file cannot be written or the image is empty.
bool SavePng(const XScreenImage& image, const std::filesystem::path& file);

} // namespace zol::test
