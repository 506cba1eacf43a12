// The host of an Intel HEX image that holds a gauge's reply: on the SCADA
// link (with SCADA use allowed) a load that left holes asks the gauge
// again for what is missing, through the data module's lease, the main
// window's search and the port.
#pragma once

#include "recording/HexArray.h"
#include "recording/ReRequest.h"

#include <QString>

class TVKTModule;

class GaugeHexHost : public HexArrayHost {
public:
    // former: how a missing run is asked for (empty: the memory upload
    // "UH" of the run). spanFirst..spanLast: the positions the reply should
    // fill (-1: the span the load wrote).
    explicit GaugeHexHost(TVKTModule& m, RangeCommandFormer former = {}, int32_t spanFirst = -1,
                          int32_t spanLast = -1);
    std::string SettingsFolder() const override;
    bool AllowSCADA() const override;
    bool IsScadaLink() const override;
    void RequestMissingRanges(HexArray& image) override;
    void ShowMessage(const std::string& text) override;
    // True when a load through this host may ask the gauge again.
    bool AsksAgain() const { return AllowSCADA() && IsScadaLink(); }
    const ReRequestResult& LastResult() const { return last_; }

private:
    TVKTModule& m_;
    RangeCommandFormer former_;
    int32_t spanFirst_;
    int32_t spanLast_;
    ReRequestResult last_;
};

// Runs the re-request over lo..hi of the image through the data module
// (the download road's repair); nothing when a run is already going.
ReRequestResult RequestMissingRangesOf(TVKTModule& m, HexArray& image, const RangeCommandFormer& former = {});

// A page that only its own command reads: the whole command again.
RangeCommandFormer AskPageAgain(const QString& command);
// An upload "UHbb:AAAA-BBBB/OOOO" whose records land at (address + OOOO)
// masked to 16 bits: the same upload over the missing positions only.
// Empty when the command has not that form.
RangeCommandFormer NarrowedUpload(const QString& command);
