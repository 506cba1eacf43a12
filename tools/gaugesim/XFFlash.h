// The simulated gauge's external flash and the commands around its dump:
// "LE" (answered OK, counted), "MBBB" (selects the flash board), "EM"
// (enables the flash for reading; needs "MBBB" first), "UE2FFD" (the
// highest bank number as two hexadecimal digits) and "UHBB:b:0000-b:FFFF"
// (one 64 KiB bank as Intel HEX: its segment record, the 16-byte records
// that are not erased, the end record, then OK; ERROR until "EM" enabled
// the flash or for a bank beyond the highest one).
//
// Every bank holds a few marker elements (indicator byte 0xC5, a stack
// byte, a 3-byte reading number, a 6-byte date, then two 4-byte counts
// behind a 0xF0 indicator) at fixed places, the rest erased (0xFF).
#pragma once

#include <QByteArray>
#include <QObject>

#include <string>

namespace gaugesim {

class GaugeSim;

class XFFlashDevice : public QObject {
    Q_OBJECT
public:
    static constexpr int kBankSize = 0x10000;
    static constexpr int kBanks = 16;
    static constexpr int kMarkersPerBank = 4;

    explicit XFFlashDevice(GaugeSim& sim, QObject* parent = nullptr);

    // The flash image, 16 banks of 64 KiB.
    std::string& Flash() { return flash_; }
    const std::string& Flash() const { return flash_; }
    // The highest bank number the "UE2FFD" reply names (default 2: banks
    // 0 to 2); SetBankReply replaces the reply text itself.
    void SetHighestBank(int bank);
    void SetBankReply(const QByteArray& reply) { bankReply_ = reply; }
    QByteArray BankReply() const { return bankReply_; }
    // The reply to one bank's request (without echo and OK).
    std::string BankText(int bank) const;
    // Position of a bank's n-th marker element.
    static int MarkerPosition(int bank, int n) { return bank * kBankSize + 0x100 + n * 0x3000; }

    int LECount() const { return le_; }
    int BankRequests(int bank) const { return bank >= 0 && bank < kBanks ? requests_[bank] : 0; }
    bool Enabled() const { return enabled_; }

private:
    std::string flash_;
    QByteArray bankReply_ = "02";
    int le_ = 0;
    bool selected_ = false;
    bool enabled_ = false;
    int requests_[kBanks] = {};
};

XFFlashDevice* AttachXFFlash(GaugeSim& sim);
void InstallXFFlash(GaugeSim& sim);

}  // namespace gaugesim
