#!/usr/bin/env python3
"""Runs a command and prints the peak memory of its whole process tree in KiB: the command's
own peak resident size plus the peak of every process it started, sampled from /proc while
they run, every millisecond. Standard output of the command
goes to /dev/null; its exit status is this script's.

    tree-peak.py COMMAND [ARG...]
"""
import os
import sys
import time


def children(pid):
    out = []
    try:
        for task in os.listdir(f'/proc/{pid}/task'):
            with open(f'/proc/{pid}/task/{task}/children') as f:
                out += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return out


def peak_kib(pid):
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


devnull = os.open(os.devnull, os.O_WRONLY)
root = os.fork()
if root == 0:
    os.dup2(devnull, 1)
    os.execvp(sys.argv[1], sys.argv[1:])
peaks = {}
while True:
    done, status, usage = os.wait4(root, os.WNOHANG)
    if done:
        break
    stack = [root]
    while stack:
        pid = stack.pop()
        value = peak_kib(pid)
        if value is not None:
            peaks[pid] = max(peaks.get(pid, 0), value)
        stack += children(pid)
    time.sleep(0.001)
# The kernel's figure for the command is the largest of it and the children it waited for, so
# it stands for the command only when it beats every child's.
own = peaks.pop(root, 0)
if usage.ru_maxrss > max(peaks.values(), default=0):
    own = max(own, usage.ru_maxrss)
print(own + sum(peaks.values()))
sys.exit(os.waitstatus_to_exitcode(status))
