#include "platform/TerminationSignals.h"

#include "platform/RunningChildren.h"

#include <signal.h>

namespace {

constexpr int handledSignals[] = {SIGINT, SIGTERM, SIGHUP};

void endProcess(int signalNumber) {
    RunningChildren::killAndReapAll();
    // Die of the same signal, so that the parent (a shell, a session) sees the usual status.
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    ::raise(signalNumber);
}

} // namespace

void TerminationSignals::install() {
    struct sigaction action = {};
    action.sa_handler = endProcess;
    sigemptyset(&action.sa_mask);
    // A second signal waits until the first has cleaned up; it finds the default action then.
    for (const int signalNumber : handledSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : handledSignals) {
        struct sigaction previous = {};
        if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
    }
}
