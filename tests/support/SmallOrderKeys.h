// Ed25519 public key encodings that must never be trusted: the eight points of small order (the
// identity among them) in their canonical form, and non-canonical encodings (a coordinate at or
// above the field prime). Under any of them one crafted signature can verify every file.
// Thread rule: constants. Lifetime: static.
#pragma once

#include <array>

namespace testsupport {

struct DegenerateKey {
    const char* label;
    const char* hex;
};

inline constexpr std::array<DegenerateKey, 10> DEGENERATE_ED25519_KEYS = {{
    {"identity (order 1)", "0100000000000000000000000000000000000000000000000000000000000000"},
    {"order 2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"all zero (order 4)", "0000000000000000000000000000000000000000000000000000000000000000"},
    {"order 4, sign bit set", "0000000000000000000000000000000000000000000000000000000000000080"},
    {"order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05"},
    {"order 8, sign bit set", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85"},
    {"order 8, other", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"},
    {"order 8, other, sign bit set", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa"},
    {"non-canonical identity (y = p + 1)", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
    {"non-canonical zero (y = p)", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
}};

// With the identity as key, R = identity and S = 0 satisfy the lax verification equation for any
// message: the forgery a degenerate key allows.
inline constexpr const char* IDENTITY_FORGERY_HEX = "0100000000000000000000000000000000000000000000000000000000000000"
                                                    "0000000000000000000000000000000000000000000000000000000000000000";

} // namespace testsupport
