#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal of its own, for the xterm.js tests (xtermjs_test.js).

Usage: pty_run.py COLUMNS ROWS COMMAND [ARG...]

What the command writes to the terminal comes out on standard output, unchanged; what comes in
on standard input is typed into the terminal. Lines "size COLUMNS ROWS" on file descriptor 3
give the terminal a new size (the system then sends SIGWINCH to the command). The exit status is
the command's, or 128 + N when signal N ended it.
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios


def set_size(fd, columns, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def main():
    if len(sys.argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    pid, master = pty.fork()
    if pid == 0:
        set_size(0, columns, rows)
        try:
            os.execvp(sys.argv[3], sys.argv[3:])
        finally:
            os._exit(127)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    inputs = [master, 0]
    control = b""
    try:
        os.fstat(3)
        inputs.append(3)
    except OSError:
        pass
    while True:
        ready, _, _ = select.select(inputs, [], [])
        if master in ready:
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: the command and everything it started closed the terminal
                data = b""
            if not data:
                break
            os.write(1, data)
        if 0 in ready:
            data = os.read(0, 65536)
            if data:
                os.write(master, data)
            else:
                inputs.remove(0)
        if 3 in ready:
            data = os.read(3, 4096)
            if not data:
                inputs.remove(3)
            control += data
            while b"\n" in control:
                line, control = control.split(b"\n", 1)
                words = line.split()
                if len(words) == 3 and words[0] == b"size":
                    set_size(master, int(words[1]), int(words[2]))
    _, status = os.waitpid(pid, 0)
    if os.WIFSIGNALED(status):
        return 128 + os.WTERMSIG(status)
    return os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main())
