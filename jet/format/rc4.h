// RC4, the stream cipher Jet uses twice: with a fixed key to mask part of page 0,
// and with a per-page key derived from the database key to encode whole pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

// XORs data[0, n) with the RC4 key stream of `key` (4 bytes, as Jet always uses).
// Applying it twice restores the input.
void rc4Apply(const uint8_t key[4], uint8_t* data, size_t n);

}  // namespace jet
