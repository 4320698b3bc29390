// Structural check of Unix `compress` (.Z, LZW) streams as archived GNSS
// products arrive in. The code stream is walked the way a decompressor walks
// it, without building the dictionary or producing output, so a truncated or
// damaged download is caught before anything tries to decode it.
#pragma once

#include <cstdint>
#include <span>

namespace veldrian_core::unix_compress {

// True when `archive` is a complete, well-formed stream: magic 0x1F 0x9D, a
// maximum code width of 9 to 16, codes that never run ahead of the
// dictionary, width changes and CLEAR codes followed by the skip to the next
// group of eight codes, and at most seven zero fill bits at the end. Empty
// content has two valid encodings: no bytes at all, and the three header
// bytes alone.
bool is_valid(std::span<const std::uint8_t> archive) noexcept;

}  // namespace veldrian_core::unix_compress
