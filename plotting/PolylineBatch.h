// The points of one curve handed to a graph as polylines of at most 8,192
// points, each piece starting where the last one ended: a line call per
// point makes the screen and, worse, the printer crawl over a long file.
#pragma once

#include "plotting/Vktgraph.h"

#include <vector>

namespace kplot {

class PolylineBatch {
public:
    static constexpr int kMaxPoints = 8192;

    explicit PolylineBatch(TVKTgraph& graph) : graph_(graph)
    {
        xs_.reserve(kMaxPoints);
        ys_.reserve(kMaxPoints);
    }
    PolylineBatch(const PolylineBatch&) = delete;
    PolylineBatch& operator=(const PolylineBatch&) = delete;

    // The next point of the line; the first point of a line moves the pen.
    void Add(double x, double y)
    {
        if (!penDown_) {
            graph_.MoveScaledTo(x, y);
            penDown_ = true;
        }
        xs_.push_back(x);
        ys_.push_back(y);
        lastX_ = x;
        lastY_ = y;
        if (int(xs_.size()) >= kMaxPoints)
            flush(true);
    }
    // Draws what is gathered and lifts the pen: the next point starts a new
    // line.
    void Break()
    {
        flush(false);
        penDown_ = false;
    }
    // Draws what is gathered and leaves the pen at the curve's last point.
    void Finish()
    {
        flush(false);
        if (penDown_)
            graph_.MoveScaledTo(lastX_, lastY_);
        penDown_ = false;
    }
    // Points drawn so far.
    long long Plotted() const { return plotted_; }

private:
    void flush(bool keepLast)
    {
        const int n = int(xs_.size());
        if (n >= 2)
            graph_.PolyLineScaled(xs_.data(), n - 1, ys_.data(), n - 1, n);
        plotted_ += n - (keepLast ? 1 : 0);
        xs_.clear();
        ys_.clear();
        if (keepLast) {
            xs_.push_back(lastX_);
            ys_.push_back(lastY_);
        }
    }

    TVKTgraph& graph_;
    std::vector<double> xs_, ys_;
    bool penDown_ = false;
    double lastX_ = 0, lastY_ = 0;
    long long plotted_ = 0;
};

}  // namespace kplot
