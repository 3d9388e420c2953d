#!/usr/bin/env python3
"""An independent normal map of raw grey levels, for comparison with the application's. Reads width, height and
the bump enhancer as arguments and width × height bytes on standard input; writes width × height × 4 bytes (RGBA)."""
import sys

import numpy as np

width, height, enhancer = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
grey = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).reshape(height, width).astype(np.float64) / 255.0
left = np.roll(grey, 1, axis=1)
up = np.roll(grey, 1, axis=0)
a = np.arctan((left - grey) * enhancer)
b = np.arctan((up - grey) * enhancer)
x, y, z = np.sin(a) * np.cos(b), -np.sin(b), np.cos(a) * np.cos(b)
rgba = np.stack([127 * x + 128, 127 * y + 128, 255 * z, np.full_like(z, 255)], axis=-1)
sys.stdout.buffer.write(np.clip(rgba, 0, 255).astype(np.uint8).tobytes())
