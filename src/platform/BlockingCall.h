#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class CancelSignal;

// One call that may block for ever (into a file system whose server went away), run on a thread
// of the process's own pool so that its caller can stop waiting for it. A call given up leaves
// its thread stranded inside it; the thread serves again once the call returns and is never
// waited for. Stranded threads have one cap for the whole process: past it a call is refused,
// not started. Each call names a key (the folder it touches), so that a caller can tell that
// the last call about the same thing is still stranded and not ask again.
//
//     BlockingCall call(path, [&] { state = read(path); });
//     if (!call.waitUntil(deadline, cancel))
//         return std::nullopt; // the destructor gives it up
//
// The work must not touch what the caller owns once the call may be given up: it holds
// copies, or shares what it writes.
class BlockingCall {
public:
    // Threads given up and still inside their call, in the whole process.
    static constexpr int strandedLimit = 32;

    static int strandedCount();
    // Calls started in the whole process that have not returned, given up or not.
    static int unreturnedCount();
    // Whether a call for key was given up and has not returned.
    static bool isStranded(const QString& key);

    BlockingCall() = default;
    // Starts work at once on a thread of the pool, unless strandedLimit is reached. finished,
    // where given, runs on that thread after work returns, given up or not: it must not block.
    BlockingCall(QString key, std::function<void()> work, std::function<void()> finished = {});
    // Gives up a call that has not returned.
    ~BlockingCall();

    BlockingCall(BlockingCall&& other) noexcept;
    BlockingCall& operator=(BlockingCall&& other) noexcept;
    BlockingCall(const BlockingCall&) = delete;
    BlockingCall& operator=(const BlockingCall&) = delete;

    // False when it was refused (or is none): its work never runs.
    bool isStarted() const { return bool(m_state); }
    bool hasReturned() const;
    // Readable once the call has returned, for a poll() beside other descriptors.
    int returnedFd() const;
    // Waits until the call returns (true), the deadline passes or cancel is raised (false, at
    // once). A call that was refused answers false at once.
    bool waitUntil(std::chrono::steady_clock::time_point deadline,
                   const CancelSignal* cancel = nullptr) const;
    bool waitFor(std::chrono::milliseconds wait, const CancelSignal* cancel = nullptr) const {
        return waitUntil(std::chrono::steady_clock::now() + wait, cancel);
    }
    // Stops waiting for it: a call that has not returned strands its thread until it does.
    void giveUp();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
