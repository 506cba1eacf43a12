#include "recording/BusyState.h"

#include <utility>

std::string BusyState::BusyText() const
{
    if (job_.empty())
        return "Please wait: another operation is still running.";
    return "Please wait: " + job_ + " is still running.";
}

void BusyState::DeferUntilIdle(std::function<void()> fn)
{
    if (!fn)
        return;
    if (!Busy()) {
        fn();
        return;
    }
    deferred_.push_back(std::move(fn));
}

void BusyState::Enter(const std::string& job)
{
    if (depth_++ == 0)
        job_ = job;
}

void BusyState::Leave()
{
    if (depth_ <= 0)
        return;
    if (--depth_ > 0)
        return;
    job_.clear();
    // A deferred action may start a new job (and defer again): take the
    // list first and run each once.
    auto todo = std::move(deferred_);
    deferred_.clear();
    for (auto& fn : todo) {
        fn();
        if (Busy()) {
            // The action started a job of its own: what is left waits for it.
            for (auto it = &fn + 1; it != todo.data() + todo.size(); ++it)
                deferred_.push_back(std::move(*it));
            break;
        }
    }
}

BusyScope::BusyScope(BusyState& state, std::string job) : state_(&state)
{
    state.Enter(job);
}

BusyScope BusyScope::TryEnter(BusyState& state, std::string job)
{
    if (state.Busy())
        return BusyScope();
    return BusyScope(state, std::move(job));
}

BusyScope::~BusyScope()
{
    End();
}

BusyScope::BusyScope(BusyScope&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

BusyScope& BusyScope::operator=(BusyScope&& other) noexcept
{
    if (this != &other) {
        End();
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

void BusyScope::End()
{
    if (BusyState* s = std::exchange(state_, nullptr))
        s->Leave();
}
