#!/usr/bin/env python3
"""Ports on 127.0.0.1 for the test servers, that nothing else takes while a server is down.

    python3 scripts/team/ports.py reserve COUNT OWNER_DIR   prints COUNT free ports, reserved
    python3 scripts/team/ports.py release OWNER_DIR         lets go of OWNER_DIR's ports

A server that a test stops as a power cut would and starts again must find its port free. The
kernel hands out the ephemeral range (ip_local_port_range) to every bind to port 0 (the relays,
other scripts, any program beside), so the servers' ports are taken from below that range, where
nothing is handed out unasked; and each is reserved by name in a folder shared by the scripts, so
two servers started at the same moment never pick the same one. A reservation belongs to its
owner's folder: one whose folder is gone (a run that was killed and cleaned away) is free again.
"""
import os
import random
import socket
import sys
import tempfile

LOWEST = 10000


def ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
            return low, high
    except (OSError, ValueError):
        return 32768, 60999


def candidates():
    low, high = ephemeral_range()
    if low - LOWEST >= 1000:
        return range(LOWEST, low)
    return range(high + 1, 65536)


def folder():
    path = os.path.join(tempfile.gettempdir(), "q7-ports")
    try:
        os.mkdir(path, 0o1777)
        os.chmod(path, 0o1777)
    except FileExistsError:
        pass
    return path


def owner_of(entry):
    try:
        with open(os.path.join(entry, "owner")) as f:
            return f.read().strip()
    except OSError:
        return None


def remove(entry):
    try:
        os.unlink(os.path.join(entry, "owner"))
    except OSError:
        pass
    try:
        os.rmdir(entry)
    except OSError:
        pass


def claim(base, port, owner):
    entry = os.path.join(base, str(port))
    try:
        os.mkdir(entry, 0o755)
    except FileExistsError:
        holder = owner_of(entry)
        # A reservation being made this moment has no owner yet: it is taken.
        if holder is None or os.path.isdir(holder):
            return False
        # Moved aside first: of two that found it stale, one alone takes it.
        stale = "%s.stale.%d" % (entry, os.getpid())
        try:
            os.rename(entry, stale)
        except OSError:
            return False
        remove(stale)
        try:
            os.mkdir(entry, 0o755)
        except FileExistsError:
            return False
    with open(os.path.join(entry, "owner"), "w") as f:
        f.write(owner + "\n")
    return True


def bindable(port):
    s = socket.socket()
    # As the servers bind: a connection that lingers in TIME_WAIT does not keep them out.
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def reserve(count, owner):
    base = folder()
    pool = list(candidates())
    random.SystemRandom().shuffle(pool)
    got = []
    for port in pool:
        if len(got) == count:
            break
        if not claim(base, port, owner):
            continue
        if bindable(port):
            got.append(port)
        else:
            remove(os.path.join(base, str(port)))
    if len(got) < count:
        release(owner)
        sys.exit("ports.py: no %d free ports below the ephemeral range" % count)
    print(" ".join(str(p) for p in got))


def release(owner):
    base = folder()
    for name in os.listdir(base):
        entry = os.path.join(base, name)
        if owner_of(entry) == owner:
            remove(entry)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "reserve":
        reserve(int(sys.argv[2]), os.path.abspath(sys.argv[3]))
    elif len(sys.argv) == 3 and sys.argv[1] == "release":
        release(os.path.abspath(sys.argv[2]))
    else:
        sys.exit("usage: ports.py reserve COUNT OWNER_DIR | release OWNER_DIR")


if __name__ == "__main__":
    main()
