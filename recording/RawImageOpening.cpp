#include "recording/RawImageOpening.h"

#include "recording/DFileVKT.h"

#include <exception>
#include <new>
#include <utility>

RawImageOpening::RawImageOpening(std::string fileName) : fileName_(std::move(fileName))
{
    thread_ = std::thread([this] { Run(); });
}

RawImageOpening::~RawImageOpening()
{
    if (thread_.joinable())
        thread_.join();
}

RawImageOpening::FileState RawImageOpening::StateOf(const std::string& fileName)
{
    FileState s;
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(fileName, ec);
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
        began = began_;
    }
    return began == StateOf(fileName_);
}

void RawImageOpening::Run()
{
    // Taken before the read: a file written while it is read differs
    // from this afterwards.
    const FileState began = StateOf(fileName_);
    RawImageOpen r;
    std::unique_ptr<DFileVKT> doc;
    try {
        doc = std::make_unique<DFileVKT>();
        Progress progress(*this);
        r = OpenRawImage(fileName_, *doc, &progress);
    } catch (const std::bad_alloc&) {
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
    if (r.Result != RawImageOpen::Opened)
        doc.reset();
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        began_ = began;
        result_ = std::move(r);
        document_ = std::move(doc);
        done_ = true;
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
    return done_ ? document_.get() : nullptr;
}

std::unique_ptr<DFileVKT> RawImageOpening::TakeDocument()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ ? std::move(document_) : nullptr;
}

void RawImageOpening::Progress::ProgressStart(bool withFile)
{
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
