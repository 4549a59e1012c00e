#include "jet/format.h"

namespace jet {
namespace {

constexpr Format kJet3Format = {
    Version::kJet3, 2048,
    /*header*/ 0x18, 126, 0x3A, 20,
    /*data*/ 0x02, 0x04, 0x08, 0x0A,
    /*row*/ 1,
    /*tdef*/ 0x04, 0x08, 0x0C, 0x10, 0x14, 0x15, 0x17, 0x19, 0x1B, 0x1F, 0x23, 0x27, 0x2B, 8, 8,
    /*column*/ 18, 0, 1, 3, 11, 13, 0, 14, 16, 1,
    /*real index*/ 39, 0, 30, 34, 38,
    /*logical index*/ 20, 0, 4, 8, 9, 13, 17, 18, 19,
    /*index page*/ 0x02, 0x04, 0x08, 0x0C, 0x10, 0x14, 1, 0x16, 226, 0xF8,
    /*lval*/ 2032,
};

constexpr Format kJet4Format = {
    Version::kJet4, 4096,
    /*header*/ 0x18, 128, 0x6E, 40,
    /*data*/ 0x02, 0x04, 0x0C, 0x0E,
    /*row*/ 2,
    /*tdef*/ 0x04, 0x08, 0x10, 0x14, 0x28, 0x29, 0x2B, 0x2D, 0x2F, 0x33, 0x37, 0x3B, 0x3F, 8, 12,
    /*column*/ 25, 0, 5, 7, 11, 15, 16, 21, 23, 2,
    /*real index*/ 52, 4, 34, 38, 46,
    /*logical index*/ 28, 4, 8, 12, 13, 17, 21, 22, 23,
    /*index page*/ 0x02, 0x04, 0x0C, 0x10, 0x14, 0x18, 2, 0x1B, 453, 0x1E0,
    /*lval*/ 4072,
};

}  // namespace

const Format& formatFor(Version version) {
  return version == Version::kJet3 ? kJet3Format : kJet4Format;
}

}  // namespace jet
