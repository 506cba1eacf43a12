#include "plotting/PolylineBatch.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using kplot::PolylineBatch;

// A graph that keeps the polylines it is given.
class RecordingGraph : public kplot::TVKTgraph {
public:
    void PolyLineScaled(const double* x, int xHigh, const double* y, int yHigh, int count) override
    {
        ASSERT_EQ(xHigh, count - 1);
        ASSERT_EQ(yHigh, count - 1);
        std::vector<std::pair<double, double>> line;
        for (int i = 0; i < count; ++i)
            line.emplace_back(x[i], y[i]);
        lines.push_back(std::move(line));
    }
    std::vector<std::vector<std::pair<double, double>>> lines;
};

TEST(PolylineBatch, LongCurvesGoInPiecesThatJoinAndBreaksStartNewLines)
{
    RecordingGraph g;
    PolylineBatch line(g);
    const int n = 2 * PolylineBatch::kMaxPoints + 100;
    for (int i = 0; i < n; ++i)
        line.Add(i, 2.0 * i);
    line.Break();
    line.Add(1e6, 1.0);  // a lone point draws nothing
    line.Break();
    line.Add(5, 5);
    line.Add(6, 6);
    line.Finish();

    ASSERT_EQ(g.lines.size(), 4u);
    EXPECT_EQ(g.lines[0].size(), size_t(PolylineBatch::kMaxPoints));
    EXPECT_EQ(g.lines[1].size(), size_t(PolylineBatch::kMaxPoints));
    EXPECT_EQ(g.lines[2].size(), 102u);
    // Each piece starts at the point the last one ended on, so no gap.
    EXPECT_EQ(g.lines[1].front(), g.lines[0].back());
    EXPECT_EQ(g.lines[2].front(), g.lines[1].back());
    EXPECT_EQ(g.lines[2].back(), std::make_pair(double(n - 1), 2.0 * (n - 1)));
    EXPECT_EQ(g.lines[3], (std::vector<std::pair<double, double>>{{5, 5}, {6, 6}}));
    // Every point counts once, the joints too.
    EXPECT_EQ(line.Plotted(), n + 1 + 2);
}

}  // namespace
