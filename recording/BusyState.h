// Who is using a shared thing right now: a document, the gauge, a tool
// window's wait. Our waits let events through (ticks, progress, plotting),
// so while a job runs the user can click anything; every action that would
// free, replace, close or reuse what a job uses checks Busy() first and
// refuses (naming the running job) or defers itself until the job ends.
//
//     BusyScope job(state, "Plotting");   // held for the whole job
//     ...                                 // waits, progress, plotting
//
//     if (state.Busy()) { say(state.BusyText()); return; }   // the other action
//     state.DeferUntilIdle([this] { close(); });              // or run it later
//
// Scopes nest (a job may start a sub-job); deferred actions run once, in
// the order they were deferred, when the outermost scope ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

class BusyState {
public:
    BusyState() = default;
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;

    bool Busy() const { return depth_ > 0; }
    int Depth() const { return depth_; }
    // The outermost running job's name ("" when idle).
    const std::string& Job() const { return job_; }
    // "Please wait: <job> is still running." (or a generic text).
    std::string BusyText() const;

    // Runs fn now when idle, otherwise when the outermost scope ends.
    void DeferUntilIdle(std::function<void()> fn);
    bool HasDeferred() const { return !deferred_.empty(); }
    // Drops the deferred actions (their owner is going away).
    void ClearDeferred() { deferred_.clear(); }

private:
    friend class BusyScope;
    void Enter(const std::string& job);
    void Leave();

    int depth_ = 0;
    std::string job_;
    std::vector<std::function<void()>> deferred_;
};

// One hold on a BusyState, released exactly once (End() or the destructor).
// Movable, never copied.
class BusyScope {
public:
    BusyScope() = default;
    // Always enters (nesting is allowed).
    BusyScope(BusyState& state, std::string job);
    // Enters only when the state is idle; an empty scope otherwise.
    static BusyScope TryEnter(BusyState& state, std::string job);
    ~BusyScope();
    BusyScope(BusyScope&& other) noexcept;
    BusyScope& operator=(BusyScope&& other) noexcept;
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    bool Held() const { return state_ != nullptr; }
    explicit operator bool() const { return Held(); }
    void End();

private:
    BusyState* state_ = nullptr;
};
