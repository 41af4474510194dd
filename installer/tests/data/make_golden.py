#!/usr/bin/env python3
"""Writes golden.zlp from the package layout alone, independent of the component.

The package: level fcNone (zlib level 0, stored blocks, so the bytes do not depend on the zlib
version), "Readme.txt" raw, "Program\\Old.txt" raw and deleted again (a hole of 8 bytes), and
"Program\\Plugins\\Denyfeed.so" compressed (written through the streaming path), times and
attributes set by the test."""
import struct
import zlib

def u32(v): return struct.pack('<I', v)
def i32(v): return struct.pack('<i', v)
def s16(b): return struct.pack('<H', len(b)) + b
def f64(v): return struct.pack('<d', v)
def packed(b): return u32(len(b)) + zlib.compress(b, 0)

readme = b'Hello package\r\n'
old = b'old data'
lib = bytes(range(40))

data = b''
offsets = {}
for name, blob in (('readme', readme), ('old', old), ('lib', packed(lib))):
    offsets[name] = 10 + len(data)
    data += blob

def record(offset, stored, compressed, name, path, size, attributes, times):
    return (u32(offset) + i32(stored) + bytes([compressed]) + s16(name) + s16(path) + u32(size) +
            u32(attributes) + b''.join(f64(t) for t in times))

entries = [
    record(offsets['readme'], len(readme), 0, b'Readme.txt', b'\\', len(readme), 0x21, (45000.5, 45001.25, 45002.75)),
    record(offsets['lib'], len(packed(lib)), 1, b'Denyfeed.so', b'\\Program\\Plugins\\', len(lib), 0x80000080,
           (44000.0, 44000.5, 44001.0)),
]
holes = [u32(offsets['old']) + u32(len(old))]
directory = u32(len(entries)) + b''.join(entries) + u32(len(holes)) + b''.join(holes)

data_end = 10 + len(data)
tail = packed(directory) + u32(0)
package = u32(data_end) + b'ZLP1.0' + data + b'RGDATA\0' + tail + u32(len(tail))
with open('golden.zlp', 'wb') as f:
    f.write(package)
