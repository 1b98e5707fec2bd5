#!/usr/bin/env python3
"""Records what real full-screen programs send to an 80x24 terminal.

Each session starts a program behind a pseudo-terminal with a given TERM and
a UTF-8 locale, types a short script of keys into it and saves every byte the
program wrote, so that the screen tests can replay a real program's output
without the program installed. Nothing answers the program's queries: the
recordings are what a terminal receives before it has said anything.

    tests/data/record.py [program ...]     (all of them when none is named)

The files land beside this script in vt/<program>-<term>.bytes.

    tests/data/record.py vttest

records vttest's menus 1, 2, 3, 6 and 8 into vttest/menu<n>.bytes, with
TERM=vt220. vttest waits for answers, so this recorder gives the ones the
terminal gives (device attributes, device status); beside each recording,
menu<n>.marks holds the byte offset of each key typed, one a line: the end of
each screen vttest showed.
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


def end_session(pid, fd):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)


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
    end_session(pid, fd)
    return bytes(output)


# The terminal's answers to vttest's questions, as Tarnwick sends them.
VTTEST_ANSWERS = [(b"\x1b[0c", b"\x1b[?62;22c"), (b"\x1b[c", b"\x1b[?62;22c"), (b"\x1b[>c", b"\x1b[>1;10;0c"),
                  (b"\x1b[>0c", b"\x1b[>1;10;0c"), (b"\x1b[5n", b"\x1b[0n")]
# Per menu the keys that walk its screens and end vttest: a RETURN a screen.
VTTEST_MENUS = {
    1: ["1\r"] + ["\r"] * 6 + ["0\r"],
    2: ["2\r"] + ["\r"] * 15 + ["0\r"],
    3: ["3\r", "8\r"] + ["\r"] * 3 + ["9\r", "\r", "0\r", "0\r"],
    6: ["6\r", "4\r", "\r", "5\r", "\r", "0\r", "0\r"],
    8: ["8\r"] + ["\r"] * 14 + ["0\r"],
}


def record_vttest(keys):
    env = {"PATH": "/usr/bin:/bin", "TERM": "vt220", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TZ": "UTC"}
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe("vttest", ["vttest"], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    os.kill(pid, signal.SIGWINCH)
    output = bytearray()
    answered = 0
    marks = []

    def read_for(seconds):
        nonlocal answered
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return
            output.extend(chunk)
            while True:  # each question answered once, in order
                found = [(output.find(q, answered), q, a) for q, a in VTTEST_ANSWERS]
                found = [f for f in found if f[0] >= 0]
                if not found:
                    break
                at, question, answer = min(found)
                os.write(fd, answer)
                answered = at + len(question)

    for key in keys:
        read_for(0.5)
        marks.append(len(output))
        os.write(fd, key.encode())
    read_for(0.6)
    end_session(pid, fd)
    return bytes(output), marks


def main_vttest():
    out = os.path.join(HERE, "vttest")
    os.makedirs(out, exist_ok=True)
    for menu, keys in VTTEST_MENUS.items():
        data, marks = record_vttest(keys)
        with open(os.path.join(out, f"menu{menu}.bytes"), "wb") as f:
            f.write(data)
        with open(os.path.join(out, f"menu{menu}.marks"), "w") as f:
            f.write("".join(f"{m}\n" for m in marks))
        print(f"menu{menu}: {len(data)} bytes, {len(marks)} screens")


def main():
    if sys.argv[1:] == ["vttest"]:
        main_vttest()
        return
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
