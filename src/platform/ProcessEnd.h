#pragma once

// The end of a program whose threads may be inside calls that never return (a mount whose
// server went away): the kernel ends no process before its last thread, and a thread waiting
// on such a mount cannot be killed. So when a BlockingCall has not returned, end() kills the
// children, closes every descriptor (the session bus, the display, the watches: to the
// desktop the program is gone) and ends the process without the work of a normal exit; its
// last remains go once the calls return. Otherwise it answers status for a normal exit.
namespace ProcessEnd {

int end(int status);

} // namespace ProcessEnd
