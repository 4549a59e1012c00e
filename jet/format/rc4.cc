/*
 * Rebuilds the 256-byte permutation from the key on each call, so a buffer must go through in one
 * call: a second restarts the key stream.
 */
#include "jet/format/rc4.h"

#include <utility>

namespace jet {

void rc4Apply(const uint8_t key[4], uint8_t* data, size_t n) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = uint8_t(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % 4]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (size_t k = 0, i = 0, j = 0; k < n; ++k) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    data[k] ^= s[(s[i] + s[j]) & 0xFF];
  }
}

}  // namespace jet
