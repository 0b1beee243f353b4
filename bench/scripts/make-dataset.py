#!/usr/bin/env python3
"""Writes a benchmark tree: FILES files totalling about TOTAL_MB MiB, spread over folders of
at most 1000 files, half of them incompressible and half text-like. Deterministic (seeded), and
left alone when a tree of the same shape is already there."""
import os
import random
import sys

root, files, total_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
marker = os.path.join(root, '.shape')
shape = f'{files} {total_mb}\n'
if os.path.exists(marker) and open(marker).read() == shape:
    sys.exit(0)
data = os.path.join(root, 'data')
if os.path.exists(data):
    import shutil
    shutil.rmtree(data)
rng = random.Random(20261216)
pool = os.urandom(64 << 20)
vocab = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10)))
         for _ in range(5000)]
text_pool = ' '.join(rng.choice(vocab) for _ in range(3_000_000)).encode()
average = (total_mb << 20) // files
per_folder = 1000
for i in range(files):
    folder = os.path.join(data, f'set{i // per_folder:03d}', f'part{(i % per_folder) // 100:02d}')
    os.makedirs(folder, exist_ok=True)
    size = max(0, int(rng.expovariate(1 / average))) if i % 10 else average * 2
    source = pool if i % 2 else text_pool
    start = rng.randrange(0, max(1, len(source) - size))
    chunk = source[start:start + size]
    while len(chunk) < size:
        chunk += source[:size - len(chunk)]
    with open(os.path.join(folder, f'file {i:05d}.{"bin" if i % 2 else "txt"}'), 'wb') as f:
        f.write(chunk)
open(marker, 'w').write(shape)
