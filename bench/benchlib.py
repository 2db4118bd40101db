"""What the benchmark scripts share: the isolated environment, the tray's session, CPU time
read from /proc, and the programs a process tree started, counted by strace or perf."""

import collections
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

TICKS = os.sysconf("SC_CLK_TCK")
# Longer than any pause between two git children of one refresh.
QUIET_S = 1.5


def step(text):
    print(f"== {text}", flush=True)


def isolated_env(home, tz):
    """git sees none of the machine's configuration; every program gets the same environment."""
    config = os.path.join(home, "gitconfig")
    open(config, "w").close()
    os.makedirs(os.path.join(home, ".config", "tallowick"), exist_ok=True)
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"), "GIT_CONFIG_GLOBAL": config,
            "GIT_CONFIG_NOSYSTEM": "1", "LANG": "C.UTF-8", "TZ": tz}


def write_settings(env, repos, **settings):
    """The settings file the tray and `tallowick status` read: these repositories tracked."""
    rows = [{"id": str(uuid.uuid4()).upper(), "path": r, "name": os.path.basename(r),
             "isEnabled": True, "isAutoDiscovered": False} for r in repos]
    with open(os.path.join(env["XDG_CONFIG_HOME"], "tallowick", "defaults.json"), "w") as f:
        json.dump({"trackedRepositories": rows, "autoDiscoveryEnabled": False, **settings}, f)


def corpus_stamp(corpus):
    """The corpus's corpus.json: its "now", seed and repositories (name, commits, kind,
    branch), or exit with a hint."""
    try:
        with open(os.path.join(corpus, "corpus.json")) as f:
            return json.load(f)
    except OSError:
        sys.exit(f"{os.path.basename(sys.argv[0])}: no corpus in {corpus} "
                 f"(bench/make-corpus {corpus} makes one)")


def timed(command, env, **kwargs):
    """Wall seconds and CPU seconds (the process and the children it waited for) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, **kwargs)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit(f"{os.path.basename(sys.argv[0])}: {' '.join(command[:3])} ... exited with "
                 f"{result.returncode}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def children(pid):
    """The pids of the process's children, of all its threads."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found.extend(int(p) for p in f.read().split())
    except (FileNotFoundError, ProcessLookupError):
        pass
    return found


def has_children(pid):
    return bool(children(pid))


def cpu_seconds(pid, with_children=False):
    """utime + stime of the process (all its threads); with the children it has waited for
    (cutime + cstime), which is where the git processes of the tray end up."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    if with_children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / TICKS


def rss_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def require(*tools):
    for tool in tools:
        if not shutil.which(tool):
            sys.exit(f"{os.path.basename(sys.argv[0])}: {tool} is missing "
                     f"(apt-get install xvfb trayer dbus strace)")


class Session:
    """Xvfb, trayer and a session bus of our own (with bus_only, the bus alone, as a desktop
    where the tray is not running has); ended in reverse order."""

    def __init__(self, bus_only=False):
        self.processes = []
        self.bus_only = bus_only
        self.display = None

    def __enter__(self):
        if not self.bus_only:
            read_fd, write_fd = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                     "1280x800x24", "-nolisten", "tcp"], pass_fds=[write_fd],
                                    stderr=subprocess.DEVNULL)
            self.processes.append(xvfb)
            os.close(write_fd)
            with os.fdopen(read_fd) as f:
                self.display = ":" + f.readline().strip()
        # It complains on standard error that it cannot raise its file limit; harmless.
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.processes.append(bus)
        self.bus = bus.stdout.readline().strip()
        if not self.bus_only:
            self.processes.append(subprocess.Popen(
                ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                 "--width", "120", "--height", "28"],
                env={**os.environ, "DISPLAY": self.display}, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL))
            time.sleep(1)
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.terminate()
            process.wait()

    def env(self, env):
        """The environment of a program in this session."""
        added = {"DBUS_SESSION_BUS_ADDRESS": self.bus}
        if self.display:
            added.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        return {**env, **added}


# A refresh as seen from outside: the first and the last moment a git child of the tray was
# seen and the moment its end was seen, QUIET_S later (time.monotonic(), the clock of PerfLog),
# and the tray's CPU seconds with its children at the first and the end. Polling misses a child
# of a few milliseconds now and then: count processes up to the end, not the last.
Refresh = collections.namedtuple("Refresh", "first last end first_cpu end_cpu")


class Tray:
    """The tray application, started in a session."""

    def __init__(self, tallowick, env, session):
        # A file, not a pipe: a pipe nobody reads would stop a talkative tray within minutes.
        self.log = tempfile.TemporaryFile(mode="w+")
        self.start = time.monotonic()
        self.process = subprocess.Popen([tallowick], env=session.env(env),
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.pid = self.process.pid

    def check_alive(self):
        if self.process.poll() is not None:
            self.log.seek(0)
            sys.exit(f"{os.path.basename(sys.argv[0])}: tallowick ended early:\n"
                     f"{self.log.read()}")

    def wait_refresh(self, timeout=300):
        """Waits for git children and their end. A refresh is over when no child has existed
        for QUIET_S. Answers a Refresh, or None when no child came within the timeout."""
        first = last = first_cpu = None
        limit = time.monotonic() + timeout
        while True:
            now = time.monotonic()
            if has_children(self.pid):
                if first is None:
                    first, first_cpu = now, self.cpu()
                last = now
            elif last is not None and now - last > QUIET_S:
                return Refresh(first, last, now, first_cpu, self.cpu())
            elif first is None and now > limit:
                return None
            self.check_alive()
            time.sleep(0.001)

    def cpu(self):
        return cpu_seconds(self.pid, with_children=True)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.log.close()


_LINE = re.compile(r"^(\d+) +(\d+\.\d+) +(.*)$")
_EXEC = re.compile(r'execve\("([^"]*)", \[(.*?)\]')
_RESULT = re.compile(r"= (-?\d+)")


class ExecLog:
    """The programs a process tree starts, with their arguments, from `strace -f -e
    trace=execve`. Only the execve calls stop the traced processes (seccomp-bpf filters the rest
    in the kernel), but ptrace still slows every fork and exec, a refresh of the corpus about
    four times: time nothing under it."""

    def __init__(self, path):
        self.path = path

    def prefix(self):
        return ["strace", "-f", "-qq", "--seccomp-bpf", "-ttt", "-s", "64", "-e",
                "trace=execve", "-o", self.path, "--"]

    def execs(self):
        """(time, pid, program, argv) of each successful execve, in order of time; time is
        seconds since the epoch (time.time(), strace's -ttt)."""
        pending = {}
        found = []
        with open(self.path) as f:
            for line in f:
                match = _LINE.match(line.rstrip("\n"))
                if not match:
                    continue
                pid, when, rest = int(match[1]), float(match[2]), match[3]
                if rest.startswith("execve("):
                    call = _EXEC.match(rest)
                    if rest.endswith("<unfinished ...>"):
                        pending[pid] = (when, call)
                        continue
                elif rest.startswith("<... execve resumed>"):
                    if pid not in pending:
                        continue
                    when, call = pending.pop(pid)
                else:
                    continue
                result = _RESULT.search(rest)
                if call and result and result[1] == "0":
                    argv = re.findall(r'"((?:[^"\\]|\\.)*)"', call[2])
                    found.append((when, pid, call[1], argv))
        found.sort(key=lambda e: e[0])
        return found


_PERF_LINE = re.compile(r"^\s*(\d+)/(\d+)\s+(\d+\.\d+):\s+sched:(\w+):\s+(.*)$")


class PerfLog:
    """The programs started by the descendants of some processes, from a system-wide `perf
    record` of the scheduler's fork, exec and exit events. Nothing in the measured processes is
    stopped or slowed (the events cost the kernel about a microsecond each), so CPU and wall
    figures can be taken in the same run; no arguments, only the program. Needs root (or
    kernel.perf_event_paranoid <= -1) and the sched tracepoints. The machine is shared, so
    processes are told apart by their ancestry, and an exit ends a pid or a thread's id (both
    are reused, by any process)."""

    def __init__(self, path):
        self.path = path
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(
            ["perf", "record", "-a", "-k", "CLOCK_MONOTONIC", "-m", "1024",
             "-e", "sched:sched_process_fork", "-e", "sched:sched_process_exec",
             "-e", "sched:sched_process_exit", "-o", self.path],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # perf opens its events on every processor before it records; a second is plenty.
        time.sleep(1)
        if self.process.poll() is not None:
            sys.exit(f"{os.path.basename(sys.argv[0])}: perf record failed:\n"
                     f"{self.process.stderr.read()}")
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGINT)
        self.stderr = self.process.communicate()[1]

    def execs(self, roots):
        """(time, pid, program, None, root) of each exec by a root pid or a descendant of one
        (started after the log began), in order of time; time is time.monotonic(). Exits when
        perf lost events, since a count would be short."""
        result = subprocess.run(["perf", "script", "-i", self.path, "--show-lost-events",
                                 "-F", "pid,tid,time,event,trace"],
                                capture_output=True, text=True, check=True)
        if "LOST" in result.stdout or "lost" in self.stderr.lower():
            sys.exit(f"{os.path.basename(sys.argv[0])}: perf lost events; the count would be "
                     f"short:\n{self.stderr}")
        family = {root: root for root in roots}
        found = []
        for line in result.stdout.splitlines():
            match = _PERF_LINE.match(line)
            if not match:
                continue
            pid, when, event, fields = int(match[1]), float(match[3]), match[4], match[5]
            if event == "sched_process_fork":
                child = re.search(r" child_pid=(\d+)$", fields)
                if pid in family and child:
                    family[int(child[1])] = family[pid]
            elif event == "sched_process_exec":
                program = re.match(r"filename=(.*) pid=\d+ old_pid=\d+$", fields)
                if pid in family and program:
                    found.append((when, pid, program[1], None, family[pid]))
            elif event == "sched_process_exit":
                # A thread's exit frees its tid at once, its process's pid only with the last
                # thread; a freed one may come back as anyone's.
                tid = int(match[2])
                if fields.endswith("group_dead=true"):
                    family.pop(pid, None)
                if tid != pid:
                    family.pop(tid, None)
        return found


def git_execs(execs, since=None, until=None):
    """The git processes among execs, within [since, until] (epoch seconds) when given."""
    return [e for e in execs if os.path.basename(e[2]) == "git"
            and (since is None or e[0] >= since) and (until is None or e[0] <= until)]


def by_command(git):
    """How many git processes ran each git command (the first argument that is no option)."""
    counts = collections.Counter()
    for _, _, _, argv in git:
        if argv is None:
            return "commands not recorded"
        words = [a for a in argv[1:] if not a.startswith("-")]
        counts[words[0] if words else "?"] += 1
    return ", ".join(f"{n} {name}" for name, n in counts.most_common())



def add_corpus_options(parser):
    parser.add_argument("--corpus", help="corpus folder (default: BUILD_DIR/corpus, made by "
                        "bench/make-corpus when missing or made for another day)")
    parser.add_argument("--reuse-corpus", action="store_true",
                        help="take the corpus in --corpus as it is, whatever day it was made "
                             "for: it is never remade, so a shared corpus stays the same")


def prepare_corpus(args, build_dir, make_args=()):
    """The corpus folder and its stamp (corpus.json); made or remade unless --reuse-corpus."""
    corpus = os.path.abspath(args.corpus or os.path.join(build_dir, "corpus"))
    if args.reuse_corpus:
        step(f"corpus in {corpus}, as it is")
    else:
        step(f"corpus in {corpus}")
        here = os.path.dirname(os.path.abspath(__file__))
        subprocess.run([os.path.join(here, "make-corpus"), corpus, "--if-stale", *make_args],
                       check=True)
    return corpus, corpus_stamp(corpus)
