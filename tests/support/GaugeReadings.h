// What a download should give: the simulated gauge's readings against a
// document's first channel.
#pragma once

#include "recording/DFileVKT.h"
#include "tools/gaugesim/GaugeDevice.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace testsupport {

// Channel 0 of every usable record of a document.
inline std::vector<double> Channel0(const DFileVKT& d)
{
    std::vector<double> v;
    const DColVKT* c = d.Column(0);
    for (int i = 0; c && i < d.UsableRecords(); ++i)
        v.push_back(c->Values[static_cast<std::size_t>(i)]);
    return v;
}

// The values the simulated gauge recorded, in order.
inline std::vector<double> GaugeValues(const gaugesim::GaugeDevice& dev)
{
    std::vector<double> v;
    for (const auto& p : dev.Values())
        v.push_back(p.first);
    return v;
}

// The gauge stores readings to a hundredth of their unit or so.
inline void ExpectSameValues(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 0.006) << "record " << i + 1;
}

}  // namespace testsupport
