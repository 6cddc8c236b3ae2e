#!/usr/bin/env python3
"""The Windows launcher started by larkhost without a display, in a pseudo-terminal this test
opens, as a player meets it in a terminal emulator: the account prompt, then the password prompt
with the terminal's echo off, the page address without escape sequences that the console would
print as text, and Ctrl+C ending the host and the launcher with the terminal's modes put back and
nothing left running. Then the same start ended by closing the terminal.

Usage: launcher_in_host_on_terminal.py larkhost LarkLauncher.exe LarkLauncherUI-term.dll PatchConfig.xml
Exit code 125: not run (something it needs is not built or installed).
"""
import os
import re
import select
import shutil
import signal
import sys
import tempfile
import termios
import time

SKIP = 125


def skip(why):
    print("SKIP: " + why)
    sys.exit(SKIP)


class Host:
    """larkhost on a pseudo-terminal of its own (it is the session leader, the terminal its
    controlling terminal), its output collected as it comes."""

    def __init__(self, larkhost, bank, env):
        self.master, slave = os.openpty()
        self.slave_name = os.ttyname(slave)
        self.modes_before = termios.tcgetattr(slave)
        self.output = b""
        self.status = None
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                os.close(self.master)
                import fcntl
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                if slave > 2:
                    os.close(slave)
                os.chdir(bank)
                os.execve(larkhost, [larkhost], env)
            finally:
                os._exit(127)
        os.close(slave)

    def modes(self):
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def wait_raw(self, seconds):
        """Waits until the terminal no longer collects lines of its own (the console reads it
        key by key)."""
        end = time.time() + seconds
        while time.time() < end:
            if not self.modes()[3] & termios.ICANON:
                return True
            if self.ended():
                return False
            self.pump(0.02)
        return False

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def pump(self, seconds):
        end = time.time() + seconds
        if self.master is None:
            time.sleep(seconds)
            return
        while time.time() < end:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.output += data

    def screen(self):
        """The text written, without the control sequences Wine's console wraps every character
        in (hiding and showing the cursor, erasing, moving right in place of a space)."""
        text = self.text().replace("\x1b[K\x1b[1C", " ")
        text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)
        return re.sub(r"\x1b\][^\x07\x1b]*(\x07|\x1b\\)", "", text)

    def wait_for(self, text, seconds):
        end = time.time() + seconds
        while time.time() < end:
            if text in self.screen():
                return True
            if self.ended():
                self.pump(0.2)
                return text in self.screen()
            self.pump(0.2)
        return False

    def type(self, text):
        os.write(self.master, text.encode())

    def ended(self):
        if self.status is None:
            try:
                pid, status = os.waitpid(self.pid, os.WNOHANG)
            except ChildProcessError:
                pid, status = self.pid, 0
            if pid == self.pid:
                self.status = status
        return self.status is not None

    def wait_end(self, seconds):
        end = time.time() + seconds
        while time.time() < end and not self.ended():
            self.pump(0.2)
        return self.ended()

    def kill(self):
        if not self.ended():
            os.kill(self.pid, signal.SIGKILL)
            self.status = os.waitpid(self.pid, 0)[1]

    def text(self):
        return self.output.decode("utf-8", "replace")


def processes_mentioning(path):
    """Processes whose command line or working folder lies in `path` (this test's own)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            cwd = os.readlink("/proc/%s/cwd" % entry)
        except OSError:
            continue
        if path in line or cwd.startswith(path):
            found.append("%s: %s" % (entry, line.strip()))
    return found


def wait_nothing_left(path, seconds):
    end = time.time() + seconds
    while time.time() < end and processes_mentioning(path):
        time.sleep(0.2)
    return processes_mentioning(path)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    larkhost, launcher, window, config = (os.path.abspath(a) for a in sys.argv[1:])
    if not os.access(larkhost, os.X_OK):
        skip(larkhost + " is not built (build the default preset first)")
    if not os.path.isfile(launcher) or not os.path.isfile(window):
        skip(launcher + " or its window library is not built")
    if not shutil.which("wine64") and not os.access("/usr/lib/wine/wine64", os.X_OK):
        skip("wine is not installed")

    work = tempfile.mkdtemp(prefix="lark_host_terminal.")
    failures = []
    hosts = []
    try:
        bank = os.path.join(work, "game", "PatchClient", "BankA")
        os.makedirs(bank)
        os.makedirs(os.path.join(work, "tmp"))
        # A name of its own: the launcher allows one running copy of each name.
        name = "LarkLauncher_%s.exe" % os.path.basename(work).split(".")[-1]
        shutil.copy(launcher, os.path.join(bank, name))
        shutil.copy(window, os.path.join(bank, "LarkLauncherUI-term.dll"))
        with open(config) as f:
            text = re.sub(r'<EulaURL path="[^"]*"/>', '<EulaURL path=""/>', f.read())
        with open(os.path.join(bank, "PatchConfig.xml"), "w") as f:
            f.write(text)
        with open(os.path.join(work, "game", "Lang.txt"), "w") as f:
            f.write("English\n")
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPREFIX", "LARK_UI")}
        env.update({"XDG_CONFIG_HOME": os.path.join(work, "config"),
                    "XDG_DATA_HOME": os.path.join(work, "data"),
                    "XDG_STATE_HOME": os.path.join(work, "state"),
                    "XDG_RUNTIME_DIR": os.path.join(work, "tmp"),
                    "TMPDIR": os.path.join(work, "tmp"),
                    "TERM": "xterm-256color",
                    "LARKSPUR_LAUNCHER_EXE": os.path.join(bank, name)})
        log = os.path.join(work, "state", "Larkspur", "logs", "larkhost.log")

        def check(ok, what, host):
            if not ok:
                failures.append(what)
                print("FAIL: %s\n--- terminal:\n%s\n--- host log:" % (what, host.text()))
                try:
                    with open(log, errors="replace") as f:
                        print(f.read())
                except OSError:
                    pass
            return ok

        # Ctrl+C at the password prompt (the first start also makes the bottle: allow time).
        host = Host(larkhost, bank, env)
        hosts.append(host)
        if check(host.wait_for("Username...", 240), "no account prompt", host):
            # A person answers a prompt a moment after it shows, by when the console's read is
            # waiting: Wine's console takes keys only then, switching the terminal to raw mode.
            # Keys typed before that are the terminal's own, which turns Enter into a line feed.
            check(host.wait_raw(10), "the terminal was not taken for keys at the prompt", host)
            host.type("Rowan\r")
            if check(host.wait_for("Password...", 30), "no password prompt after the name", host):
                check(not host.modes()[3] & termios.ECHO, "the terminal echoes the password", host)
                host.type("pass/word")
                host.pump(1.5)
                check("pass/word" not in host.screen(), "the password was shown", host)
                host.type("\x03")
                check(host.wait_end(90), "Ctrl+C did not end the host", host)
        host.kill()
        if host.status is not None:
            check(os.WIFEXITED(host.status),
                  "the host ended by signal %d" % os.WTERMSIG(host.status)
                  if os.WIFSIGNALED(host.status) else "", host)
        modes = host.modes()
        check(modes[3] == host.modes_before[3] and modes[0] == host.modes_before[0],
              "the terminal's modes were not put back", host)
        check("Page: http://" not in host.screen(), "a page address was shown", host)
        # Wine's console wraps every character it writes in cursor sequences, the escape
        # character of a hyperlink too, so the terminal would show the rest of it as text.
        unwrapped = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", host.text())
        check("]8;;" not in unwrapped, "the link's escape sequence is shown as text", host)
        left = wait_nothing_left(work, 30)
        check(not left, "left running after Ctrl+C: %s" % left, host)
        shut_down = False
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                shut_down = "bottle Larkspur: post_quit" in f.read()
        check(shut_down, "the bottle was not shut down", host)

        # The terminal closed under the host: it ends and leaves nothing running.
        if os.path.exists(log):
            os.remove(log)
        host = Host(larkhost, bank, env)
        hosts.append(host)
        if check(host.wait_for("Username...", 120), "no account prompt (second start)", host):
            host.hang_up()
            check(host.wait_end(90), "closing the terminal did not end the host", host)
        host.kill()
        left = wait_nothing_left(work, 30)
        check(not left, "left running after the terminal closed: %s" % left, host)
    finally:
        for host in hosts:
            host.kill()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("ok: prompts, no echo for the password, no link sequences shown as text, Ctrl+C and a "
          "closed terminal end the host with nothing left running")
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
