/*
 * Opens a raw image on a worker thread and hands the outcome over in one step. Run sets up a new
 * document from the status note if there is one, decodes the file into it, then stores result,
 * document and note together with done_ under mutex_. The accessors take the same mutex, so a
 * caller sees either nothing finished or the complete outcome. Progress figures bypass the lock
 * through atomics. A caller can poll Done, block in Wait or leave a waker, and then takes the
 * document out once.
 */
#include "recording/RawImageOpening.h"

#include "recording/DFileVKT.h"

#include <exception>
#include <fstream>
#include <new>
#include <utility>

RawImageOpening::RawImageOpening(std::string fileName) : fileName_(std::move(fileName))
{
    thread_ = std::thread([this] { Run(); });
}

RawImageOpening::~RawImageOpening()
{
    // Destroying a joinable std::thread would end the program. The join waits out the whole
    // decode, and it must not happen inside the waker, because a thread cannot join itself.
    if (thread_.joinable())
        thread_.join();
}

RawImageOpening::FileState RawImageOpening::StateOf(const std::string& fileName)
{
    FileState s;
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(fileName, ec);
    // Any failure gives the default state, so a file that cannot be queried both times compares as
    // unchanged.
    if (ec)
        return s;
    const auto size = std::filesystem::file_size(fileName, ec);
    if (ec)
        return s;
    s.exists = true;
    s.time = time;
    s.size = size;
    return s;
}

bool RawImageOpening::FileUnchanged() const
{
    FileState began;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!done_)
            return false;
        // Copied out so that the file is queried without holding the lock.
        began = began_;
    }
    return began == StateOf(fileName_);
}

namespace {
// Sets up `doc` from the status note beside `fileName`, when there is one.
bool PrepareFromNote(const std::string& fileName, DFileVKT& doc, statusnote::Note& note)
{
    std::ifstream in(statusnote::NameFor(fileName), std::ios::binary);
    if (!in)
        return false;
    // A note is a few lines; anything larger is none.
    constexpr std::streamsize kLargest = 1 << 20;
    std::string text(size_t(kLargest), '\0');
    in.read(text.data(), kLargest);
    const std::streamsize got = in.gcount();
    // A short read sets the end and fail bits, so only bad() means an error here. A note of
    // exactly 1048576 bytes is already refused.
    if (got >= kLargest || in.bad())
        return false;
    text.resize(size_t(got));
    return statusnote::Prepare(text, doc, &note);
}

// As a download's document is kept: a kind the data files have no name
// for (a turbine's units byte) is a user column.
void KeepKindsReadable(DFileVKT& doc)
{
    for (int c = 0; c < doc.ColumnCount; ++c)
        if (DColVKT* col = doc.Column(c); col && !IsKnownColumnKind(col->Kind))
            col->Kind = KindUserCustom;
}
}  // namespace

void RawImageOpening::Run()
{
    // Taken before the read: a file written while it is read differs
    // from this afterwards.
    const FileState began = StateOf(fileName_);
    RawImageOpen r;
    std::unique_ptr<DFileVKT> doc;
    bool fromNote = false;
    statusnote::Note note;
    try {
        doc = std::make_unique<DFileVKT>();
        Progress progress(*this);
        fromNote = PrepareFromNote(fileName_, *doc, note);
        // Set before the decode, which can ask for it through RevLevel(); a negative level leaves
        // 0.
        if (fromNote && note.RevLevel >= 0)
            progress.revLevel_ = note.RevLevel;
        r = OpenRawImage(fileName_, *doc, &progress);
        if (fromNote && r.Result == RawImageOpen::Opened)
            KeepKindsReadable(*doc);
    } catch (const std::bad_alloc&) {
        // This handler must precede the std::exception one, which would also catch bad_alloc and
        // leave OutOfMemory unset.
        r = RawImageOpen();
        r.Result = RawImageOpen::DecodeFailed;
        r.OutOfMemory = true;
        r.Error = "not enough memory for the readings";
    } catch (const std::exception& e) {
        // Said by whoever waits, as a failed decode is.
        r = RawImageOpen();
        r.Result = RawImageOpen::DecodeFailed;
        r.Error = e.what();
    }
    // A failed open hands over no document, even if it was partly filled.
    if (r.Result != RawImageOpen::Opened)
        doc.reset();
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        began_ = began;
        result_ = std::move(r);
        document_ = std::move(doc);
        fromNote_ = fromNote;
        note_ = note;
        done_ = true;
        // The waker runs with mutex_ held, so it must not call back into Done, Result, SetWaker or
        // another method that locks; it should only signal.
        wake = std::move(waker_);
        waker_ = nullptr;
        // Called under the lock: a waiter that takes its waker back
        // afterwards is never called by a late one.
        if (wake)
            wake();
    }
    ended_.notify_all();
}

bool RawImageOpening::Done() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

void RawImageOpening::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition covers both an open that ended before the call and a spurious wake-up.
    ended_.wait(lock, [this] { return done_; });
}

void RawImageOpening::SetWaker(std::function<void()> waker)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_) {
        if (waker)
            waker();
        return;
    }
    // Replaces any waker set earlier; there is room for one.
    waker_ = std::move(waker);
}

RawImageOpen RawImageOpening::Result() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

const DFileVKT* RawImageOpening::Document() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointer stays owned here and is null again after TakeDocument.
    return done_ ? document_.get() : nullptr;
}

bool RawImageOpening::FromNote() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ && fromNote_;
}

statusnote::Note RawImageOpening::NoteRead() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ ? note_ : statusnote::Note();
}

std::unique_ptr<DFileVKT> RawImageOpening::TakeDocument()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ ? std::move(document_) : nullptr;
}

void RawImageOpening::Progress::ProgressStart(bool withFile)
{
    // Relaxed stores set no order among the three values, so a reader may briefly see a mix of old
    // and new. They serve display only; the outcome itself passes through mutex_.
    o_.withFile_.store(withFile, std::memory_order_relaxed);
    o_.percent_.store(0, std::memory_order_relaxed);
    o_.started_.store(true, std::memory_order_relaxed);
}

void RawImageOpening::Progress::ProgressMeter(int percent)
{
    o_.percent_.store(percent, std::memory_order_relaxed);
}

void RawImageOpening::Progress::ProgressEnd()
{
    o_.started_.store(false, std::memory_order_relaxed);
}
