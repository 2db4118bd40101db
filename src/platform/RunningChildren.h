#pragma once

#include <sys/types.h>

// The process groups of the children running right now, process-wide, so that whatever ends
// Tallowick (a terminating signal, the tray's quit) can take them down first: each child leads
// a group of its own, which neither a terminal's Ctrl-C nor our own death reaches.
namespace RunningChildren {

// Records a child that leads its own group. False when the table is full; the child then runs
// unrecorded. Once killAndReapAll() has run, a child added later is killed at once.
bool add(pid_t pid);
// Takes a child out of the table before it is reaped, so that its pid cannot be killed once
// reused. False when killAndReapAll() took it first: that call kills and reaps it.
bool remove(pid_t pid);

// Around a spawn and the add() of its child: false when the end has begun, and then nothing is
// to be spawned; the end waits for the spawns under way, so that no child comes after it.
bool beginSpawn();
void endSpawn();

// Whether pid is recorded now.
bool contains(pid_t pid);

// Kills every recorded group with SIGKILL, and every other child of the process whichever part
// of it started the child (one whose spawn has not returned yet, say), and reaps them, waiting
// half a second at most for those that do not exit. Async-signal-safe: a signal handler may
// call it, as may any thread. Meant for the end of the process.
void killAndReapAll();

} // namespace RunningChildren
