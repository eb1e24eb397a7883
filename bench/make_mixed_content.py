# 20 MB of mixed content: text of made-up words, structured binary records,
# and bytes of skewed randomness, in 64 KiB pieces.
import random, struct, sys
r = random.Random(2027)
vocab = [bytes(r.choice(b"etaoinshrdlucmfwypvbgkjqxz") for _ in range(r.randint(2, 10))) for _ in range(3000)]
def text(n):
    out = bytearray()
    while len(out) < n:
        line = b" ".join(r.choice(vocab) for _ in range(r.randint(4, 14)))
        out += line.capitalize() + b".\n"
    return bytes(out[:n])
def records(n):
    out = bytearray(); i = r.randint(0, 1000)
    while len(out) < n:
        i += r.randint(1, 3); out += struct.pack("<IHhf", i, r.randint(0, 50), r.randint(-5, 5), i * 0.5)
    return bytes(out[:n])
def skewed(n):
    return bytes(min(255, int(r.expovariate(0.05))) for _ in range(n))
parts = [text, records, skewed, text]
out = bytearray()
while len(out) < 20 * 1000 * 1000:
    out += parts[len(out) // 65536 % 4](65536)
sys.stdout.buffer.write(bytes(out[:20 * 1000 * 1000]))
