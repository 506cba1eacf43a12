/*
 * Reads and programs the 256-byte coefficient block through the gauge's command link. Both kinds
 * of operation refuse while another runs, then take the device job, the port lease and the gauge,
 * in that order, and a Session gives everything back on return. Reads go on through read, which
 * fills the image only from a complete reply. Program works on a private copy, checks the status,
 * asks, passes the gate and sends the commands one at a time. Refusals return directly; a failed
 * command goes through fail, which sends ESC.
 */
#include "programming/CoefficientLink.h"

#include "devicelink/Datamod.h"
#include "devicelink/HostServices.h"
#include "devicelink/DeviceSearch.h"
#include "devicelink/GaugeGate.h"
#include "devicelink/GaugeHexHost.h"
#include "devicelink/Vktcomport.h"
#include "programming/Coefficients.h"
#include "recording/BusyState.h"
#include "recording/HexArray.h"

#include <QRegularExpression>

namespace coeff {

namespace {

const QString kCaption = QStringLiteral("Transducer Coefficients");

// Why a command did not succeed, from the last reply.
QString ReplyProblem(TVKTModule& m)
{
    // Looks at the last reply, so it must run before anything else is sent. The callers build it
    // into the argument of fail, and arguments are evaluated before fail sends its ESC.
    return m.GetVKTinS().contains(QStringLiteral("ERROR")) ? QStringLiteral("the QUELD answered ERROR")
                                                           : QStringLiteral("the QUELD did not answer");
}

// Holds the device job, the lease and the running flag for one operation.
struct Session {
    BusyScope job;
    PortLease lease;
    bool& running;
    // Create a Session only after testing running_: its destructor clears the flag, and would do
    // so for an operation already under way.
    explicit Session(bool& r) : running(r) { running = true; }
    // Gives back in reverse order: the port first, while the job still keeps others out, and the
    // flag last. It also runs when the job or the lease was never obtained.
    ~Session()
    {
        lease.Release();
        job.End();
        running = false;
    }
};

}  // namespace

CoefficientLink::CoefficientLink(TVKTModule& module) : m_(module) {}

void CoefficientLink::status(const QString& t)
{
    if (OnStatus)
        OnStatus(t);
}

// Ends the gauge's activity and builds a Failed result. Program changes the outcome afterwards
// when the user cancelled.
Result CoefficientLink::fail(const QString& step, const QString& message)
{
    // The gauge is left at rest: ESC ends whatever it was doing.
    m_.AbortWithESC(1);
    Result r;
    r.outcome = Outcome::Failed;
    r.step = step;
    r.message = message;
    return r;
}

// Needs the job, the port and a found gauge, which readFrom and Program provide. Both use it,
// Program for its read-back.
Result CoefficientLink::read(HexArray& image, const QString& command, const QString& statusText, bool copyFirst)
{
    // RD brings the transducer's coefficients into the RAM that the next command uploads. The
    // flash copy needs no such step.
    if (copyFirst) {
        status(QStringLiteral("Copying coefficients from XDCR to RAM"));
        if (!m_.SendQUELD(QStringLiteral("RD")))
            return fail(QStringLiteral("RD"), QStringLiteral("Copying the coefficients from the transducer (RD) failed: ")
                                                  + ReplyProblem(m_) + QStringLiteral(".  Nothing was changed."));
    }
    status(statusText);
    // A successful send is not enough: a reply that is just ERROR counts as a failure too.
    if (!m_.SendQUELD(command) || m_.GetVKTinS() == QLatin1String("ERROR"))
        return fail(command, QStringLiteral("Reading the coefficients (%1) failed: ").arg(command) + ReplyProblem(m_)
                                 + QStringLiteral(".  Nothing was changed."));
    status(QStringLiteral("Loading coefficients into table"));
    QString why;
    // On the SCADA link a reply with holes is asked for again, over the
    // missing bytes of the block only.
    GaugeHexHost blockHost(m_, NarrowedUpload(command), 0, 255);
    // Splitting at runs of line ends can leave empty pieces, which LoadBlockLines drops. It
    // changes the image only when it succeeds.
    if (!LoadBlockLines(image, m_.GetVKTinS().split(QRegularExpression(QStringLiteral("[\r\n]+"))), &why, &blockHost))
        return fail(command, QStringLiteral("The reply to %1 is not a coefficient block: ").arg(command) + why
                                 + QStringLiteral(".  Nothing was changed."));
    status(QString());
    Result r;
    r.outcome = Outcome::Done;
    return r;
}

Result CoefficientLink::ReadTransducer(HexArray& image) { return readFrom(image, true); }

Result CoefficientLink::ReadFlash(HexArray& image) { return readFrom(image, false); }

Result CoefficientLink::readFrom(HexArray& image, bool transducer)
{
    if (running_)
        return Result{Outcome::Refused, QString(), QStringLiteral("A coefficient operation is running.")};
    Session s(running_);
    // The job comes before the port, so a busy device is reported without the port being opened.
    s.job = BusyScope::TryEnter(m_.DeviceJob, "Transducer Coefficients");
    if (!s.job)
        return Result{Outcome::Refused, QString(), QString::fromStdString(m_.DeviceJob.BusyText())};
    if (!s.lease.Acquire(m_))
        return Result{Outcome::Refused, QString(), QStringLiteral("The port could not be opened.")};
    status(QStringLiteral("Finding QUELD..."));
    if (!mainroad::FindQUELD(m_)) {
        status(QString());
        // Refused with an empty message: callers must cope with a refusal that carries no text.
        return Result{Outcome::Refused, QString(), QString()};
    }
    // The rev level picks the upload address, so it is asked for only after the gauge has been
    // found.
    if (transducer)
        return read(image, TransducerReadCommand(m_.GetRevLevel()), QStringLiteral("Uploading coefficients from RAM"), true);
    return read(image, FlashReadCommand(), QStringLiteral("Uploading coefficients from code flash"), false);
}

Result CoefficientLink::Program(const HexArray& image, bool compareOffered, HexArray* readBack)
{
    if (running_)
        return Result{Outcome::Refused, QString(), QStringLiteral("A coefficient operation is running.")};
    Session s(running_);
    // A Cancel from before this run is forgotten; only one that arrives from here on counts.
    cancel_ = false;
    s.job = BusyScope::TryEnter(m_.DeviceJob, "Program Transducer");
    if (!s.job)
        return Result{Outcome::Refused, QString(), QString::fromStdString(m_.DeviceJob.BusyText())};
    // What is programmed is fixed now: later edits of the table do not
    // reach this run.
    HexArray sent(kBlockSize);
    CopyBlock(image, sent);
    // Gives 258 commands: WC1F, one write for each of the 256 bytes, then WC3F.
    const QStringList commands = ProgramCommands(sent);
    QString invalid;
    // An invalid block does not stop the run; its faults are added to the question and the user
    // decides.
    const bool valid = BlockValid(sent, &invalid);
    if (!s.lease.Acquire(m_))
        return Result{Outcome::Refused, QString(), QStringLiteral("The port could not be opened.")};
    status(QStringLiteral("Finding QUELD..."));
    if (!mainroad::FindQUELD(m_)) {
        status(QString());
        return Result{Outcome::Refused, QString(), QString()};
    }
    // The status comes before anything is written.
    status(QStringLiteral("Reading QUELD status"));
    const WaitingReadings held = GaugeGate::Read(m_);
    // An unreadable status refuses just as a recording gauge does, and both return before the user
    // is asked.
    if (!held.known) {
        status(QString());
        return Result{Outcome::Refused, QString(),
                      QStringLiteral("The QUELD's status could not be read (%1).  The transducer was not "
                                     "programmed: nothing was written.")
                          .arg(held.problem)};
    }
    if (held.recording) {
        status(QString());
        return Result{Outcome::Refused, QString(),
                      QStringLiteral("The QUELD is recording.  Stop the recording before programming the transducer.")};
    }
    QString question = QStringLiteral("Programming replaces the transducer's coefficients with the 256 bytes of the "
                                      "Coefficients table; the old coefficients are lost unless saved.");
    if (!valid)
        question += QStringLiteral("\n\nThe table is not a valid coefficient block: ") + invalid + u'.';
    if (held.waiting)
        question += QStringLiteral("\n\n") + WaitingReadingsText(held);
    question += QStringLiteral("\n\nProgram the transducer?");
    if (host::prompts().Ask(question, kCaption, host::Buttons::YesNo, host::Answer::No) != host::Answer::Yes) {
        status(QString());
        return Result{Outcome::Refused, QString(), QString()};
    }
    // The question may have been open for long: a start that came, or
    // another gauge, stops the writes before the first.
    GateRequest req{kCaption, GateChange::Write};
    req.seen = held;
    req.mayAsk = false;
    const GatePass pass = GaugeGate::Pass(m_, req);
    if (!pass) {
        status(QString());
        return Result{Outcome::Refused, QString(), pass.Problem() + QStringLiteral("  The transducer was not programmed.")};
    }
    for (int i = 0; i < commands.size(); ++i) {
        const QString& cmd = commands[i];
        status(QStringLiteral("Output Command ") + cmd);
        if (!m_.SendQUELD(cmd) || m_.GetVKTinS() == QLatin1String("ERROR")) {
            QString where = cmd;
            // Command 0 is WC1F, so command i writes offset i - 1: at i = 101 the text names
            // offset 0x64. The closing WC3F is number 257 and gets no offset.
            if (i > 0 && i <= 256)
                where += QStringLiteral(" (offset 0x%1)").arg(QString::number(i - 1, 16).toUpper().rightJustified(2, u'0'));
            status(QStringLiteral("Programming stopped at ") + cmd);
            return fail(cmd, QStringLiteral("Programming stopped at %1: ").arg(where) + ReplyProblem(m_)
                                 + QStringLiteral(".  The transducer was not programmed completely."));
        }
        // Tested after an acknowledged command, so no write is broken off. After the last command
        // there is nothing left to cancel and the run counts as complete. A cancel after the last
        // byte still keeps WC3F from being sent.
        if (cancel_ && i + 1 < commands.size()) {
            status(QStringLiteral("Programming cancelled after ") + cmd);
            Result r = fail(cmd, QStringLiteral("Programming was cancelled after %1.  The transducer was not programmed completely.").arg(cmd));
            r.outcome = Outcome::Cancelled;
            return r;
        }
    }
    status(QStringLiteral("Programming Complete"));
    Result r;
    r.outcome = Outcome::Done;
    r.message = QStringLiteral("Programming Complete: every write was acknowledged.");
    // Without the comparison, or when the user declines it, the acknowledged writes alone make the
    // result Done.
    if (!compareOffered)
        return r;
    if (host::prompts().Ask(QStringLiteral("Read the transducer back and compare it with the Coefficients table?"), kCaption,
                            host::Buttons::YesNo, host::Answer::No)
        != host::Answer::Yes)
        return r;
    HexArray back(kBlockSize);
    // Goes through RD again, so the comparison sees what the transducer returns. It reads into a
    // local image, and readBack stays untouched if that fails.
    const Result rr = read(back, TransducerReadCommand(m_.GetRevLevel()), QStringLiteral("Uploading coefficients from RAM"), true);
    // A failed read-back only adds to the message; the outcome stays Done because every write was
    // acknowledged.
    if (!rr.ok()) {
        r.message += QStringLiteral("\nThe read-back failed: ") + rr.message;
        return r;
    }
    if (readBack)
        CopyBlock(back, *readBack);
    // Compared with the copy that was sent, so edits made to the table meanwhile do not show up as
    // differences.
    const int diff = FirstDifference(back, sent);
    if (diff < 0)
        r.message += QStringLiteral("\nRead-back: the transducer matches the Coefficients table.");
    else {
        // A difference turns a Done result into Failed without calling fail: no command is open,
        // so no ESC is sent.
        r.outcome = Outcome::Failed;
        r.step = QStringLiteral("read-back");
        r.message += QStringLiteral("\nRead-back: the transducer differs from the table from offset 0x%1 on.")
                         .arg(QString::number(diff, 16).toUpper().rightJustified(2, u'0'));
    }
    status(diff < 0 ? QStringLiteral("Programming Complete, read-back matches") : QStringLiteral("Read-back differs"));
    return r;
}

}  // namespace coeff
