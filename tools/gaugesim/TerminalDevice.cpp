#include "tools/gaugesim/TerminalDevice.h"

#include "tools/gaugesim/GaugeDevice.h"
#include "tools/gaugesim/GaugeSim.h"

#include <QDate>
#include <QTime>

namespace gaugesim {

namespace {
bool Digits(const QByteArray& t, std::initializer_list<int> at)
{
    for (int i : at)
        if (i >= t.size() || t[i] < '0' || t[i] > '9')
            return false;
    return true;
}
int Two(const QByteArray& t, int i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); }
}  // namespace

bool TerminalDevice::ValidDate(const QByteArray& t)
{
    if (t.size() != 8 || t[2] != '/' || t[5] != '/' || !Digits(t, {0, 1, 3, 4, 6, 7}))
        return false;
    return QDate(2000 + Two(t, 6), Two(t, 0), Two(t, 3)).isValid();
}

bool TerminalDevice::ValidTime(const QByteArray& t)
{
    if (t.size() != 8 || t[2] != ':' || t[5] != ':' || !Digits(t, {0, 1, 3, 4, 6, 7}))
        return false;
    return QTime(Two(t, 0), Two(t, 3), Two(t, 6)).isValid();
}

TerminalDevice::TerminalDevice(GaugeSim& sim, GaugeDevice* dev) : QObject(&sim), sim_(sim), dev_(dev)
{
    if (dev_)
        connect(dev_, &GaugeDevice::TransferEnded, this, [this](bool ok) {
            if (ok) {
                downloaded_ = true;
                dev_->Model().needsDownload = false;
            }
        });
    Install();
}

bool TerminalDevice::GuardHolds() const
{
    return dev_ && dev_->ReadingCount() > 0 && dev_->Model().needsDownload && !downloaded_ && !probed_;
}

void TerminalDevice::ChangeGauge(const QByteArray& serial)
{
    sim_.SetSerialNumber(serial);
    SetNotDownloaded();
}

void TerminalDevice::SetNotDownloaded()
{
    downloaded_ = false;
    probed_ = false;
    if (dev_)
        dev_->Model().needsDownload = true;
}

void TerminalDevice::Install()
{
    GaugeSim& s = sim_;
    s.RegisterCommand("IN", [this](GaugeSim& sim, const Command&) {
        if (GuardHolds()) {
            ++inRefused_;
            sim.ReplyError();
            return;
        }
        ++initialised_;
        sequence_ << "IN";
        if (dev_) {
            dev_->Model().recording = false;
            dev_->Model().programmed = false;
        }
        sim.Reply({});
    });
    s.RegisterCommand("CE", [this](GaugeSim& sim, const Command&) {
        ++logClears_;
        sequence_ << "CE";
        sim.Reply({});
    });
    s.RegisterCommand("SD", [this](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args.trimmed();
        if (!ValidDate(a)) {
            sim.ReplyError();
            return;
        }
        dateSet_ = a;
        sequence_ << "SD";
        sim.Reply({});
    });
    s.RegisterCommand("ST", [this](GaugeSim& sim, const Command& c) {
        const QByteArray a = c.args.trimmed();
        if (!ValidTime(a)) {
            sim.ReplyError();
            return;
        }
        timeSet_ = a;
        sequence_ << "ST";
        sim.Reply({});
    });
    s.RegisterCommand("RS", [this](GaugeSim& sim, const Command&) {
        ++resets_;
        sequence_ << "RS";
        if (dev_) {
            GaugeModel& m = dev_->Model();
            if (m.recording && dev_->ReadingCount() > 0) {
                m.needsDownload = true;
                downloaded_ = false;
            }
            m.recording = false;
            m.programmed = false;
        }
        sim.Reply({});
    });
    auto probe = [this](GaugeSim& sim, const Command& c, int address) {
        probed_ = true;
        sequence_ << c.line;
        uint8_t b = 0;
        if (dev_ && address < int(dev_->Memory().size()))
            b = uint8_t(dev_->Memory()[size_t(address)]);
        const unsigned sum = (0x100 - ((1 + (address >> 8) + (address & 0xFF) + b) & 0xFF)) & 0xFF;
        QByteArray rec = ":01" + QByteArray::number(address, 16).rightJustified(4, '0').toUpper() + "00"
                       + QByteArray::number(b, 16).rightJustified(2, '0').toUpper()
                       + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper();
        sim.Reply(rec);
    };
    s.RegisterCommand("UH0:8000-0:8000", [probe](GaugeSim& sim, const Command& c) { probe(sim, c, 0x8000); });
    s.RegisterCommand("UH0000-0000", [probe](GaugeSim& sim, const Command& c) { probe(sim, c, 0); });
}

TerminalDevice* InstallTerminalDevice(GaugeSim& sim)
{
    return new TerminalDevice(sim, sim.findChild<GaugeDevice*>());
}

}  // namespace gaugesim
