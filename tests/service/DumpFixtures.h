// What the dump tests share: the folder of fixture maps and dumps, and a
// big-endian float written into a simulated memory.
#pragma once

#include "TestSupport.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>

namespace dumpfixtures {

inline const QString kFixtures = testsupport::SourceFile("tests/service/fixtures");

inline void PutFloatBE(std::string& mem, uint32_t at, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i)
        mem[at + i] = char((bits >> (24 - 8 * i)) & 0xFF);
}

}  // namespace dumpfixtures
