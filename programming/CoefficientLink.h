// The coefficient window's device work: reading the transducer's block
// (by the gauge's rev level) or the code flash's copy, and programming the
// coefficient image into the transducer.
//
// Each operation holds the device job and one port lease from its start to
// its end and gives both back on every path. A failed step sends ESC,
// leaves the image it was reading into as it was, and names itself in
// the result. Programming reads the gauge's status first, refuses a
// recording gauge and asks (default No) before the first write; it stops
// at the first write that was not acknowledged and is complete only when
// every write got OK.
#pragma once

#include <QString>

#include <functional>

class HexArray;
class TVKTModule;

namespace coeff {

enum class Outcome { Done, Refused, Failed, Cancelled };

struct Result {
    Outcome outcome = Outcome::Refused;
    QString step;     // the step that failed ("WD0064:5A", "UHFF:8100-81FF/7F00")
    QString message;  // what the user is told
    bool ok() const { return outcome == Outcome::Done; }
};

class CoefficientLink {
public:
    explicit CoefficientLink(TVKTModule& module);

    // The window's status bar.
    std::function<void(const QString&)> OnStatus;

    // Reads the transducer's block into image. The image changes only when
    // all 256 bytes arrived.
    Result ReadTransducer(HexArray& image);
    // Reads the code flash's copy of the block into image.
    Result ReadFlash(HexArray& image);
    // Programs image into the transducer. With compareOffered, a read-back
    // is offered after a complete programming and, when taken, its outcome
    // is part of the result's message (into readBack when given).
    Result Program(const HexArray& image, bool compareOffered = true, HexArray* readBack = nullptr);

    // Stops a running programming after the write under way; nothing more
    // is written and the transducer's block is not committed.
    void Cancel() { cancel_ = true; }
    bool Running() const { return running_; }

private:
    Result read(HexArray& image, const QString& command, const QString& statusText, bool copyFirst);
    // Job, port and search, then the read: one of the two sources.
    Result readFrom(HexArray& image, bool transducer);
    Result fail(const QString& step, const QString& message);
    void status(const QString& t);

    TVKTModule& m_;
    bool running_ = false;
    bool cancel_ = false;
};

}  // namespace coeff
