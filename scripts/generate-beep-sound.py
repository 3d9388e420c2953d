#!/usr/bin/env python3
"""Writes Resources/beep.wav, the short tone a scan answers with. Run by hand when the sound should change."""
import math
import struct
import wave
from pathlib import Path

RATE = 44100
SECONDS = 0.12
FREQUENCY = 2700.0
FADE = 0.01  # seconds of fade in and out, so the tone starts and ends without a click

samples = []
count = int(RATE * SECONDS)
for i in range(count):
    t = i / RATE
    envelope = min(1.0, t / FADE, (SECONDS - t) / FADE)
    samples.append(int(0.6 * 32767 * envelope * math.sin(2 * math.pi * FREQUENCY * t)))

out = Path(__file__).resolve().parent.parent / "Resources" / "beep.wav"
with wave.open(str(out), "wb") as sound:
    sound.setnchannels(1)
    sound.setsampwidth(2)
    sound.setframerate(RATE)
    sound.writeframes(struct.pack("<%dh" % len(samples), *samples))
print(out)
