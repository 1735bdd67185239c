#!/usr/bin/env python3
"""Serial devices for the Windows tests under Wine: each port is a Linux pseudo-terminal whose
slave side Wine opens as COM<n> through a link in the prefix's dosdevices folder; this program
holds the master side and behaves as the device until it is stopped (SIGTERM or SIGINT).

Usage: serial_peers.py --prefix WINEPREFIX [--ready FILE] COMn=BEHAVIOUR ...

Behaviours:
  echo            a loopback plug: every byte that arrives goes back at once.
  hangup-on:B     echoes like `echo`, except that the byte B (decimal, or 0xNN) is not echoed:
                  it unplugs the device instead (the master is closed, so the port's reads fail
                  as with a USB adapter pulled out); a fresh pseudo-terminal takes the link
                  about 0.3 s later, so the next test can open the port again.
  silent          takes every byte and never answers.
  scanner:TEXT    a bar-code scanner: sends TEXT and a carriage return every quarter of a second
                  while the port is open, and takes every byte without answering.
  unplugging-scanner:B:TEXT
                  a scanner like `scanner:TEXT` that unplugs itself on the byte B as `hangup-on:B`
                  does, and is plugged in again, behind the same link, about 0.3 s later.

Once every link is in place, one line "COMn /dev/pts/M" per port goes to standard output, and
the file given with --ready (if any) is written with the same lines: a caller waits for it.
"""

import argparse
import os
import selectors
import signal
import sys
import termios
import time
import tty


class Peer:
    def __init__(self, prefix, name, behaviour):
        self.link = os.path.join(prefix, "dosdevices", name.lower())
        self.name = name.upper()
        self.behaviour = behaviour
        self.hangup_byte = None
        self.reading = None  # what a scanner sends
        if behaviour.startswith("hangup-on:"):
            self.hangup_byte = int(behaviour.split(":", 1)[1], 0)
        elif behaviour.startswith("scanner:"):
            self.reading = behaviour.split(":", 1)[1].encode("latin-1") + b"\r"
        elif behaviour.startswith("unplugging-scanner:"):
            _, byte, text = behaviour.split(":", 2)
            self.hangup_byte = int(byte, 0)
            self.reading = text.encode("latin-1") + b"\r"
        elif behaviour not in ("echo", "silent"):
            raise ValueError(f"{name}: unknown behaviour {behaviour!r}")
        if self.hangup_byte is not None and not 0 <= self.hangup_byte <= 255:
            raise ValueError(f"{name}: the hang-up byte must be 0-255")
        self.master = -1
        self.slave = -1
        self.slave_path = ""
        self.reopen_at = None

    def plug(self):
        """Opens a fresh pseudo-terminal and points the port's link at it."""
        self.master, self.slave = os.openpty()
        # Raw from the start: bytes the test writes before configuring the port must not be
        # echoed or translated by the line discipline.
        tty.setraw(self.slave, termios.TCSANOW)
        os.set_blocking(self.master, False)
        self.slave_path = os.ttyname(self.slave)
        tmp = self.link + ".new"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(self.slave_path, tmp)
        os.replace(tmp, self.link)
        # The slave stays open here as well: when the test closes the port, the master then sees
        # no hang-up, and the next open of the port finds the same device.

    def unplug(self):
        for fd in (self.master, self.slave):
            if fd >= 0:
                os.close(fd)
        self.master = self.slave = -1
        self.reopen_at = time.monotonic() + 0.3

    def answer(self, data):
        if self.hangup_byte is not None and self.hangup_byte in data:
            before = data[: data.index(self.hangup_byte)]
            if before and self.reading is None:
                self.send(before)
            self.unplug()
            return
        if self.behaviour == "silent" or self.reading is not None:
            return
        self.send(data)

    def send(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.master, view)
                view = view[n:]
            except BlockingIOError:
                time.sleep(0.001)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--prefix", required=True, help="the Wine prefix")
    parser.add_argument("--ready", help="file written once every port is linked")
    parser.add_argument("ports", nargs="+", metavar="COMn=BEHAVIOUR")
    args = parser.parse_args()

    peers = []
    for spec in args.ports:
        name, sep, behaviour = spec.partition("=")
        if not sep or not name.upper().startswith("COM") or not name[3:].isdigit():
            parser.error(f"not a port spec: {spec!r}")
        peers.append(Peer(args.prefix, name, behaviour))

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))

    selector = selectors.DefaultSelector()
    for peer in peers:
        peer.plug()
        selector.register(peer.master, selectors.EVENT_READ, peer)
    lines = "".join(f"{p.name} {p.slave_path}\n" for p in peers)
    sys.stdout.write(lines)
    sys.stdout.flush()
    if args.ready:
        with open(args.ready + ".tmp", "w") as f:
            f.write(lines)
        os.replace(args.ready + ".tmp", args.ready)

    next_scan = time.monotonic()
    while not stopping:
        if time.monotonic() >= next_scan:
            next_scan = time.monotonic() + 0.25
            for peer in peers:
                if peer.reading is not None and peer.master >= 0:
                    # Nobody may be reading: a full queue drops the reading, as a scanner's
                    # line into an unopened port would, and never holds up the other ports.
                    try:
                        os.write(peer.master, peer.reading)
                    except (BlockingIOError, OSError):
                        pass
        for key, _ in selector.select(timeout=0.05):
            peer = key.data
            try:
                data = os.read(peer.master, 4096)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if not data:
                continue
            peer.answer(data)
            if peer.master < 0:
                selector.unregister(key.fd)
        now = time.monotonic()
        for peer in peers:
            if peer.master < 0 and peer.reopen_at is not None and now >= peer.reopen_at:
                peer.reopen_at = None
                peer.plug()
                selector.register(peer.master, selectors.EVENT_READ, peer)

    for peer in peers:
        if peer.master >= 0:
            peer.unplug()
        if os.path.islink(peer.link):
            os.unlink(peer.link)


if __name__ == "__main__":
    main()
