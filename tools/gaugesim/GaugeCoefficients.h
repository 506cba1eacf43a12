// The simulated gauge's transducer coefficient block and its commands:
//   - "RD" copies the transducer's block into the RAM copy that space 0xFF
//     shows; "UHFF:<first>-<last>/<offset>" reads that copy at the board's
//     address (0x6000 for rev level 6 and below, 0x8100 for 7 to 10,
//     0x0100 for 11 and above; ERROR at any other address);
//   - "WC1F" opens a write: the staging block starts as the transducer's;
//     "WD<addr>:<byte>" (addr 0000-00FF, two hex digits) writes the staging
//     block (ERROR outside an open write or for a bad argument); "WC3F"
//     commits the staging block to the transducer and closes the write.
// The transducer block is the flash side's (GaugeFlash::XdcrBlock) when
// that is installed, and is never the code flash's copy at 0xDE00.
#pragma once

#include <QByteArray>
#include <QObject>

#include <array>
#include <cstdint>

namespace gaugesim {

class GaugeSim;
class GaugeDevice;
class GaugeFlash;

class GaugeCoefficients : public QObject {
    Q_OBJECT
public:
    GaugeCoefficients(GaugeSim& sim, GaugeDevice* device, GaugeFlash* flash, QObject* parent = nullptr);

    // The transducer's block (the flash side's when installed).
    std::array<uint8_t, 256>& Transducer() { return *xdcr_; }
    // The RAM copy that space 0xFF shows (filled by "RD").
    std::array<uint8_t, 256> Ram{};
    std::array<uint8_t, 256> Staging{};
    bool WriteOpen() const { return open_; }
    int Writes() const { return writes_; }    // "WD" commands taken
    int Commits() const { return commits_; }  // "WC3F" commits
    // The rev level the FF-space reads follow: the recording side's board
    // (9 without one) unless set here (0: follow the board).
    int RevLevelOverride = 0;
    int RevLevel() const;

private:
    void Install();

    GaugeSim& sim_;
    GaugeDevice* dev_ = nullptr;
    std::array<uint8_t, 256> own_{};
    std::array<uint8_t, 256>* xdcr_ = nullptr;
    bool open_ = false;
    int writes_ = 0;
    int commits_ = 0;
};

// Installs the coefficient commands (after the flash side, whose
// transducer block it then shares); owned by the simulator.
GaugeCoefficients* InstallGaugeCoefficients(GaugeSim& sim);

}  // namespace gaugesim
