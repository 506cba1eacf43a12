// The one way to a command that erases, clears, restarts, reprograms or
// writes a gauge. A road hands the gate what it read, saved or had agreed
// earlier, right before its first changing command; the gate reads the
// status, "NR" and the serial number afresh and lets the road through
// only when that is still so. The pass it hands out opens the port for the
// erasing commands ("IN", "CE", "CR"): without one the port refuses them
// (TVKTComPort::ErasesReadings), so no road can skip the gate. Every erase
// sent under a pass ends what this program knew of the gauge's saved
// readings (SavedReadings::Erased).
//
//     GateRequest r{"Clear and Restart", GateChange::Erase};
//     r.savedSerial = stamp.serial; r.asSaved = true;
//     GatePass pass = GaugeGate::Pass(m, r);
//     if (!pass) { tell(pass.Problem()); return; }
//     m.SendQUELD("CR");           // let through while `pass` lives
#pragma once

#include "devicelink/WaitingReadings.h"

#include <QString>

#include <optional>
#include <utility>

class TVKTModule;

enum class GateChange {
    Erase,  // the readings go (IN, CE, CR, a new programme, new code)
    Stop,   // a recording is stopped or the guard lifted (RS, UH)
    Write,  // a register, the clock or the coefficients are written
};

struct GateRequest {
    GateRequest(QString roadCaption, GateChange kind) : road(std::move(roadCaption)), change(kind) {}

    QString road;  // the caption of the road's messages and questions
    GateChange change = GateChange::Erase;
    // What the person saw at the road's question, or what the road read
    // before it (nothing: the road read nothing).
    std::optional<WaitingReadings> seen;
    // The person agreed to erase the readings in `seen`.
    bool agreedErase = false;
    // The person agreed to change the gauge while it records (it recorded
    // in `seen`).
    bool agreedRecording = false;
    // Readings the road saved itself (a listing, a download): the gauge
    // must hold no more and no other.
    QString savedSerial;
    qint64 savedCount = -1;
    // The road erases on the strength of this run's saved download of the
    // gauge (SavedReadings): it must hold exactly the readings saved.
    bool asSaved = false;
    // What the change does, for the question the gate asks itself when the
    // gauge records or holds readings nobody agreed to ("The clock
    // registers are written").
    QString what;
    // Whether the gate may ask (default No/Cancel); a batch run and a road
    // whose question was its last word set it false.
    bool mayAsk = true;
};

// The gate's answer: a pass while the change may go, or why not. Only the
// gate makes one; it can be moved, not copied, and closes on every path.
class GatePass {
public:
    GatePass(GatePass&& o) noexcept;
    GatePass& operator=(GatePass&& o) noexcept;
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;
    ~GatePass();

    explicit operator bool() const { return open_; }
    // The gauge as the gate read it.
    const WaitingReadings& Now() const { return now_; }
    // Why the change may not go, as sentences that end with nothing sent
    // (empty for an open pass).
    const QString& Problem() const { return problem_; }
    // The person declined the gate's own question (Problem() is empty).
    bool Declined() const { return declined_; }
    // Closes the pass at once (before the road goes on with reads only).
    void Close();

private:
    friend class GaugeGate;
    GatePass() = default;
    void open(TVKTModule& m);

    TVKTModule* m_ = nullptr;
    bool open_ = false;
    bool declined_ = false;
    WaitingReadings now_;
    QString problem_;
};

class GaugeGate {
public:
    // Reads the gauge again and decides. The caller holds the port lease
    // and has found the gauge.
    static GatePass Pass(TVKTModule& m, const GateRequest& r);
    // The fresh read alone: status, "NR" and serial, the readings that
    // wait counted as the gate counts them (unknown when any failed).
    static WaitingReadings Read(TVKTModule& m);
};
