"""Reads the logs the benchmark scripts write: "run: KIND" starts a run, then "key: value"
lines belong to it (the first value of a key wins)."""


def read_runs(path):
    runs, current = [], None
    for line in open(path):
        line = line.rstrip('\n')
        if line.startswith('run: '):
            current = {'kind': line[5:]}
            runs.append(current)
        elif ': ' in line and current is not None:
            key, value = line.split(': ', 1)
            current.setdefault(key, value)
    return runs
