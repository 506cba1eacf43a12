// Helpers of the decoder tests: a decoder host and the usual two decoding
// runs (count, size the file, fill).
#pragma once

#include "recording/DFileVKT.h"
#include "recording/XModemArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace decodertest {

struct Host : DecoderHost {
    int rev = 6;
    int32_t reference = -1;
    int starts = 0, ends = 0, meters = 0;
    int RevLevel() const override { return rev; }
    int32_t ReferenceDate() const override { return reference; }
    void ProgressStart(bool) override { ++starts; }
    void ProgressMeter(int) override { ++meters; }
    void ProgressEnd() override { ++ends; }
};

// Counting run, then a file with `columns` columns (the counted channel
// count when 0) and room for the counted readings, set up by `setup`, then
// the filling run.
inline std::unique_ptr<DFileVKT> Decode(XModemArray& x, int columns = 0,
                                        const std::function<void(DFileVKT&)>& setup = {}) {
    EXPECT_TRUE(x.DecodeReadings(nullptr, false)) << x.DecodeError;
    const int32_t count = x.ReadingCounter;
    auto f = std::make_unique<DFileVKT>();
    const int cols = columns > 0 ? columns : std::max(1, x.ChannelCount);
    EXPECT_TRUE(f->Records->Resize(cols, count));
    f->ColumnCount = uint8_t(cols);
    f->RecordCount = count;
    for (int c = 0; c < cols; ++c) {
        DColVKT* col = f->Column(c);
        col->RangeSpan = 4.096;  // raw channel values come out as themselves
        col->RangeMin = 0.0;
        col->Factor = 1.0;
    }
    if (setup) setup(*f);
    EXPECT_TRUE(x.DecodeReadings(f.get(), true)) << x.DecodeError;
    return f;
}

}  // namespace decodertest
