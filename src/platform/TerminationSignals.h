#pragma once

// SIGINT, SIGTERM and SIGHUP end Tallowick as they would by default, but first kill and reap
// the running children (RunningChildren), so that no git is left behind blocked under init.
// A signal ignored at start (nohup) stays ignored.
namespace TerminationSignals {

void install();

} // namespace TerminationSignals
