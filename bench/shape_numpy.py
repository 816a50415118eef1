#!/usr/bin/python3
"""The comparison for bench/whole_program.sh: a file through a curve's eleven points in blocks,
with soundfile and numpy, as a short script would do it. Usage: shape_numpy.py IN OUT"""
import sys

import numpy as np
import soundfile as sf

# Eleven points shaped like the fold preset, in samples (1.0 stands for 10 V).
X = np.linspace(-0.5, 0.5, 11)
Y = np.array([0.1, 0.0, -0.1, -0.2, -0.1, 0.0, 0.1, 0.2, 0.1, 0.0, -0.1])

with sf.SoundFile(sys.argv[1]) as source:
    with sf.SoundFile(sys.argv[2], "w", source.samplerate, source.channels,
                      source.subtype, format=source.format) as target:
        for block in source.blocks(blocksize=16384, dtype="float32", always_2d=True):
            target.write(np.interp(block, X, Y).astype(np.float32))
