// Hex digit helpers shared by the memory image and its Intel HEX codec.
#pragma once

#include "recording/HexArray.h"

#include <cstdint>
#include <string>

namespace hexarray_detail {

inline void appendHex2(std::string& out, uint8_t b) {
    out.push_back(::HexDigits[b >> 4]);
    out.push_back(::HexDigits[b & 15]);
}

inline std::string hex4(uint32_t v) {
    std::string s;
    appendHex2(s, uint8_t(v >> 8));
    appendHex2(s, uint8_t(v));
    return s;
}

}  // namespace hexarray_detail
