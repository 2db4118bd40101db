#pragma once

#include <coroutine>
#include <utility>
#include <vector>

// Coroutines that wait for a run under way to end, resumed at once when it does (or when its
// owner goes): a request made during a run ends with the run that covers it. GUI thread only.
class WaitingCallers {
public:
    WaitingCallers() = default;
    WaitingCallers(const WaitingCallers&) = delete;
    WaitingCallers& operator=(const WaitingCallers&) = delete;
    ~WaitingCallers() { resumeAll(); }

    // co_await it to wait for the next resumeAll().
    auto wait() {
        struct Awaiter {
            WaitingCallers& callers;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                callers.m_handles.push_back(handle);
            }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

    // A resumed caller may wait again: it waits for the next call.
    void resumeAll() {
        for (std::coroutine_handle<> handle : std::exchange(m_handles, {}))
            handle.resume();
    }

private:
    std::vector<std::coroutine_handle<>> m_handles;
};
