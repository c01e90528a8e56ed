#pragma once
#include <span>

namespace fq {
// The 32 by 32 window icon as RGBA pixels, rows from the top (generated).
std::span<const unsigned char> product_icon_rgba();
}  // namespace fq
