// RawImageOpening: OpenRawImage on a thread of its own.
//
// Opening a raw image reads tens of megabytes of Intel HEX and decodes
// millions of readings. On a thread of its own the program meanwhile goes
// on: the data window keeps its events going while it waits (and shows the
// decode's progress), and a raw image named on the command line is read
// while the program builds its windows. The document is the one
// OpenRawImage gives: the same function runs, only elsewhere.
//
// The raw bytes hold the readings alone. A download that did not finish
// keeps the status it read beside them (statusnote): with that note the
// document is set up as the download's was before its readings are
// decoded, so that they read as the whole download's do.
//
// The thread touches nothing but the file, its note and the new document;
// the document is handed over once the thread has ended.
//
// Standard library only.
#pragma once

#include "recording/DownloadStatusNote.h"
#include "recording/XModemArray.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class DFileVKT;

class RawImageOpening {
public:
    // Starts opening `fileName` into a new document at once.
    explicit RawImageOpening(std::string fileName);
    // Waits for the thread: nothing it uses outlives it.
    ~RawImageOpening();
    RawImageOpening(const RawImageOpening&) = delete;
    RawImageOpening& operator=(const RawImageOpening&) = delete;

    const std::string& FileName() const { return fileName_; }
    // Whether the file is still as it was when the open began (its time
    // and size): an opening made ahead of its use holds what the file held
    // then, which is not what a file written meanwhile holds.
    bool FileUnchanged() const;

    // True once the open has ended (opened or failed).
    bool Done() const;
    // Blocks until it has ended.
    void Wait();
    // Called once, on the opening's thread, when the open ends; at once
    // (on the caller's thread) when it has already ended. An empty
    // function takes a waker back: after that it is never called.
    void SetWaker(std::function<void()> waker);

    // The decode's progress as it reports it: whether it has started a
    // run, whether that run fills a file (a meter) or only sizes one (a
    // title), and the percent done.
    bool ProgressStarted() const { return started_.load(std::memory_order_relaxed); }
    bool ProgressWithFile() const { return withFile_.load(std::memory_order_relaxed); }
    int ProgressPercent() const { return percent_.load(std::memory_order_relaxed); }

    // How the open went; meaningful once Done().
    RawImageOpen Result() const;
    // The document (nullptr unless it opened); once, after Done().
    std::unique_ptr<DFileVKT> TakeDocument();
    // The document before it is taken (nullptr before Done()).
    const DFileVKT* Document() const;
    // Whether the document was set up from a status note beside the file,
    // and what the note said; meaningful once Done().
    bool FromNote() const;
    statusnote::Note NoteRead() const;

private:
    class Progress : public DecoderHost {
    public:
        explicit Progress(RawImageOpening& o) : o_(o) {}
        void ProgressStart(bool withFile) override;
        void ProgressMeter(int percent) override;
        void ProgressEnd() override;

        int RevLevel() const override { return revLevel_; }
        int revLevel_ = 0;

    private:
        RawImageOpening& o_;
    };

    void Run();
    struct FileState {
        bool exists = false;
        std::filesystem::file_time_type time{};
        std::uintmax_t size = 0;
        bool operator==(const FileState&) const = default;
    };
    static FileState StateOf(const std::string& fileName);

    const std::string fileName_;
    std::atomic<bool> started_{false};
    std::atomic<bool> withFile_{false};
    std::atomic<int> percent_{0};
    FileState began_;                    // written by the thread before done_
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;                  // under mutex_
    std::function<void()> waker_;        // under mutex_
    RawImageOpen result_;                // written by the thread before done_
    std::unique_ptr<DFileVKT> document_; // likewise
    bool fromNote_ = false;              // likewise
    statusnote::Note note_;              // likewise
    std::thread thread_;                 // last: starts once the rest exists
};
