#!/usr/bin/env python3
"""Records what real full-screen programs send to an 80x24 terminal.

Each session starts a program behind a pseudo-terminal with a given TERM and
a UTF-8 locale, types a short script of keys into it and saves every byte the
program wrote, so that the screen tests can replay a real program's output
without the program installed. Nothing answers the program's queries: the
recordings are what a terminal receives before it has said anything.

    tests/data/record.py [program ...]     (all of them when none is named)

The files land beside this script in vt/<program>-<term>.bytes.
"""
import os
import pty
import select
import signal
import struct
import sys
import tempfile
import termios
import fcntl
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "vt")
TERMS = ["vt220", "xterm-256color"]

# A key names what a terminal sends for it. The arrows depend on whether the
# program asked for application cursor keys, which the recorder follows in
# the output as a terminal would.
ESC = "\x1b"


def arrow(letter):
    return lambda app: (ESC + "O" + letter) if app else (ESC + "[" + letter)


UP, DOWN, RIGHT, LEFT = arrow("A"), arrow("B"), arrow("C"), arrow("D")


def text(s):
    return lambda app: s


SAMPLE = "Zeile 1: grüße, café, naïve\nbox: ┌─┐│└┘ ▒░█\nplain line 3\n" + "".join(
    f"line {n}\n" for n in range(4, 60))


def sessions(workdir):
    sample = os.path.join(workdir, "sample.txt")
    with open(sample, "w", encoding="utf-8") as f:
        f.write(SAMPLE)
    edit = os.path.join(workdir, "edit.txt")
    menu = ["--menu", "Pick one", "15", "40", "4", "a", "Alpha", "b", "Beta", "c", "Gamma", "d", "Delta"]
    # (name, argv, [(seconds to wait, key) ...]); the last wait lets it exit.
    return {
        "bash": (["bash", "--norc", "--noprofile", "-i"],
                 [(0.5, text("echo grüße ✓ ok\r")), (0.5, text("ls /nonexistent\r")),
                  (0.5, text("exit\r")), (0.5, None)]),
        "less": (["less", sample],
                 [(0.8, text(" ")), (0.5, DOWN), (0.3, text("/line 5\r")), (0.5, text("q")), (0.5, None)]),
        "nano": (["nano", "--ignorercfiles", edit],
                 [(0.8, text("hello nano ")), (0.3, text("é")), (0.3, LEFT), (0.3, text("\x18")),
                  (0.5, text("n")), (0.5, None)]),
        "vim": (["vim.tiny", "-N", "-u", "NONE", "-i", "NONE", sample],
                [(0.8, DOWN), (0.3, DOWN), (0.3, text("ihello vim\x1b")), (0.3, text(":q!\r")), (0.5, None)]),
        "top": (["top", "-d", "1"], [(2.3, text("q")), (0.5, None)]),
        "htop": (["htop", "-d", "10"],
                 [(1.5, DOWN), (0.3, DOWN), (1.3, text("q")), (0.5, None)]),
        "whiptail": (["whiptail"] + menu, [(0.8, DOWN), (0.3, DOWN), (0.3, UP), (0.3, text("\r")), (0.5, None)]),
        "dialog": (["dialog"] + menu, [(0.8, DOWN), (0.3, DOWN), (0.3, UP), (0.3, text("\r")), (0.5, None)]),
        "tmux": (["tmux", "-f", "/dev/null", "-S", os.path.join(workdir, "tmux.sock"), "new-session",
                  "bash --norc --noprofile -i"],
                 [(1.0, text("echo in tmux ✓\r")), (0.5, text("\x02\"")), (0.8, text("exit\r")),
                  (0.8, text("exit\r")), (0.8, None)]),
    }


def record(argv, script, term, workdir):
    env = {"PATH": "/usr/bin:/bin", "HOME": workdir, "TERM": term, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
           "PS1": r"\u@board:\w\$ ", "TZ": "UTC"}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(workdir)
        os.execvpe(argv[0], argv, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    output = bytearray()
    app = False

    def read_for(seconds):
        nonlocal app
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return True
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return False
            if not chunk:
                return False
            output.extend(chunk)
            # The arrows a terminal would send follow the last mode set.
            on, off = output.rfind(b"\x1b[?1h"), output.rfind(b"\x1b[?1l")
            app = on > off

    for wait, key in script:
        if not read_for(wait):
            break
        if key is not None:
            os.write(fd, key(app).encode("utf-8"))
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)
    return bytes(output)


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as workdir:
        table = sessions(workdir)
        names = sys.argv[1:] or list(table)
        for name in names:
            argv, script = table[name]
            for term in TERMS:
                data = record(argv, script, term, workdir)
                path = os.path.join(OUT, f"{name}-{term}.bytes")
                with open(path, "wb") as f:
                    f.write(data)
                print(f"{path}: {len(data)} bytes")


if __name__ == "__main__":
    main()
