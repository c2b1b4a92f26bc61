"""Drives omb's viewer in a pseudo-terminal for bench/viewer/run."""
import errno, os, pty, select, subprocess, sys, time

omb, work = sys.argv[1], sys.argv[2]
env = dict(os.environ, TERM="xterm-256color", OMBREL_CLI_TELEMETRY="off", OMBREL_CLI_UPDATE_CHECK="off",
           OMBREL_CLI_THEME="dark", HOME=work, XDG_CONFIG_HOME=work + "/xdg")

def git(repo, *args):
    subprocess.run(["git", *args], cwd=repo, check=True,
                   stdout=subprocess.DEVNULL, env=env)

def make_repo(name, files, lines, every):
    repo = os.path.join(work, name)
    os.makedirs(repo)
    git(repo, "init", "-q", "-b", "main")
    for f in range(files):
        d = os.path.join(repo, "dir%02d" % (f % 50))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "file%04d.py" % f), "w") as out:
            out.write("".join("def f%d():\n    return %d\n" % (i, i) if i % 2 == 0 else "x = %d\n" % i for i in range(lines)))
    git(repo, "add", "-A"); git(repo, "commit", "-qm", "A"); git(repo, "tag", "A")
    size = 0
    for f in range(files):
        p = os.path.join(repo, "dir%02d" % (f % 50), "file%04d.py" % f)
        text = open(p).read()
        size += len(text)
        lines_ = text.splitlines(True)
        for i in range(0, len(lines_), every):
            lines_[i] = lines_[i].replace("return", "return 1 +").replace("x =", "y =")
        text = "".join(lines_)
        size += len(text)
        open(p, "w").write(text)
    git(repo, "commit", "-qam", "B"); git(repo, "tag", "B")
    return repo, size

def spawn(repo, rows, cols):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(repo)
        import fcntl, struct, termios
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        os.execve(omb, [omb, "diff", "A..B"], env)
    return pid, fd

def read_some(fd, timeout):
    """Returns what the viewer wrote within timeout seconds: b"" when it
    wrote nothing, None once it has ended. Linux reports the end of a
    pseudo-terminal whose other side is closed as EIO, not as an empty
    read."""
    r, _, _ = select.select([fd], [], [], timeout)
    if not r:
        return b""
    try:
        return os.read(fd, 1 << 16) or None
    except OSError as e:
        if e.errno == errno.EIO:
            return None
        raise

def ended(pid, fd, what):
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    raise SystemExit(f"the viewer ended {what} ({describe(status)})")

def describe(status):
    if os.WIFSIGNALED(status):
        return f"signal {os.WTERMSIG(status)}"
    return f"exit status {os.waitstatus_to_exitcode(status)}"

def read_until(pid, fd, needle):
    buf = b""
    while needle not in buf:
        chunk = read_some(fd, 30)
        if chunk is None:
            ended(pid, fd, "before its first frame")
        if not chunk:
            raise SystemExit("the viewer drew no frame within 30 s")
        buf += chunk

def drain(pid, fd, quiet=0.05):
    """Reads what the viewer writes until it has been quiet for a moment;
    returns the time the last byte arrived, or None when nothing came."""
    last = None
    while True:
        chunk = read_some(fd, quiet if last else 5)
        if chunk is None:
            ended(pid, fd, "while keys were sent")
        if not chunk:
            return last
        last = time.perf_counter()

def finish(pid, fd):
    """Quits the viewer; returns its peak resident memory in bytes."""
    os.write(fd, b"q")
    while read_some(fd, 30) is not None:
        pass
    os.close(fd)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        raise SystemExit(f"the viewer did not quit cleanly ({describe(status)})")
    return usage.ru_maxrss * 1024

# First frame and memory.
repo, size = make_repo("many", 2000, 200, 10)
t0 = time.perf_counter()
pid, fd = spawn(repo, 40, 120)
read_until(pid, fd, b"A..B")
first_frame = time.perf_counter() - t0
peak = finish(pid, fd)
git_times = []
for _ in range(3):
    t = time.perf_counter()
    subprocess.run(["git", "diff", "A..B"], cwd=repo, stdout=subprocess.DEVNULL, check=True)
    git_times.append(time.perf_counter() - t)
git_time = min(git_times)
print(f"first frame {first_frame*1e3:.1f} ms, git diff {git_time*1e3:.1f} ms; peak {peak/1e6:.1f} MB, texts {size/1e6:.1f} MB",
      file=sys.stderr)
print(f"viewer-first-frame ratio: {first_frame/git_time:.2f} (target <= 3)")
print(f"viewer-memory ratio: {peak/size:.2f} (target <= 3)")

# Key to frame on one long file.
repo, _ = make_repo("long", 1, 16000, 100)
pid, fd = spawn(repo, 60, 200)
read_until(pid, fd, b"A..B")
drain(pid, fd)
latencies = []
for key in [b"j", b"}", b"j", b"{", b"\x04", b"}"] * 17:
    t = time.perf_counter()
    os.write(fd, key)
    last = drain(pid, fd)
    if last is not None:
        latencies.append(last - t)
finish(pid, fd)
latencies.sort()
p95 = latencies[int(len(latencies) * 0.95) - 1]
print(f"key to frame p95 {p95*1e3:.2f} ms over {len(latencies)} keys", file=sys.stderr)
print(f"viewer-keys ratio: {p95/0.016:.2f} (target <= 1.0)")
