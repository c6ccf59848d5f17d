#!/usr/bin/env python3
# Writes the table-graph record fixtures of this folder from the byte layout alone (field
# offsets, little-endian numbers, CP932 texts), independently of the program's own writer:
#   v320.bin           a current record with stray padding and bytes after the texts' NULs
#   v305.bin           the same grid as an older record (no extra value and text)
#   v305_saved.bin     what v305.bin must become when read and written again
import struct, os

def text(s, n, tail=b""):
    b = s.encode("cp932")
    b = (b + b"\0" + tail)[:n]
    return b.ljust(n, b"\0")

def string(s):
    if s == "":
        return struct.pack("<i", 0)
    b = s.encode("cp932")
    return struct.pack("<i", len(b)) + b

def header(version):
    h = bytearray(208)
    struct.pack_into("<i", h, 0, version)
    h[4:68] = text("ＭＳ ゴシック", 64, b"junk")
    struct.pack_into("<Ii", h, 68, 0x112233, 14)
    h[76], h[77] = 1, 0
    h[78:80] = b"\xAA\xBB"
    struct.pack_into("<iiii", h, 80, (5 << 16) | 10, 3, 0, (7 << 16) | 20)
    h[96] = 6
    h[97:100] = b"\x01\x02\x03"
    struct.pack_into("<II", h, 100, 0xFFFFFF, 0x00FF00)
    h[108:172] = text("背景", 64)
    h[172:177] = bytes([1, 1, 2, 0, 3])
    h[177:180] = b"\x04\x05\x06"
    struct.pack_into("<IIIII", h, 180, 1, 2, 3, 4, 5)
    h[200:207] = bytes([1, 2, 3, 4, 5, 2, 3])
    h[207] = 9
    return h

def series(disp, line_type, img_type, ymax, y_hide):
    s = bytearray(672)
    struct.pack_into("<iiiiiii", s, 0, disp, 0, 2, 1, 1, 0, 0)
    s[28] = 1
    s[29:32] = b"\x07\x08\x09"
    struct.pack_into("<II", s, 32, 0xFFFFFF, 0)
    s[40:104] = text("壁", 64)
    s[104] = line_type
    struct.pack_into("<III", s, 108, 0, 0x0000FF, 2)
    s[120] = img_type
    struct.pack_into("<IIi", s, 124, 0x0000FF, 0xFF0000, 4)
    s[136:200] = text("印", 64)
    s[200:205] = bytes([0, 1, 0, 0, 1])
    s[205:269] = text("横軸", 64)
    s[269] = 12
    s[270:302] = text("0", 32)
    s[302:334] = text("100", 32)
    s[334:366] = text("", 32)
    s[366:430] = text("0.0", 64)
    s[430:437] = bytes([1, 0, 100, 0, 0, 0, 0])
    s[437:501] = text("x" * 64, 64)  # a full array without NUL
    s[501] = 12
    s[502:534] = text("", 32)
    s[534:566] = text(ymax, 32) if ymax is not None else bytes(32)
    s[566:598] = text("", 32)
    s[598:662] = text("", 64)
    s[662:669] = bytes([2, 0, 100, 0, 0, y_hide, 0])
    s[669:672] = b"\x0A\x0B\x0C"
    return s

def record(version, fixed):
    out = struct.pack("<iii", 0, 2, 2)
    out += struct.pack("<ii", 70, 64) + struct.pack("<ii", 16, 20)
    for cell in ["名前", "a,b", "", "12"]:  # column by column
        out += string(cell)
    out += header(version)
    out += struct.pack("<i", 2)
    if fixed:  # the fix-ups of records up to version 310
        out += series(0, 0, 0, "50", 0) + series(1, 1, 2, None, 1)
    else:
        out += series(0, 2, 0, "50", 0) + series(1, 1, 2, "50", 0)
    if version >= 310:
        out += struct.pack("<i", 7 if not fixed else 0) + string("extra" if not fixed else "")
    return out

here = os.path.dirname(os.path.abspath(__file__))
def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

write("v320.bin", record(320, False))
write("v305.bin", record(305, False))
write("v305_saved.bin", record(320, True))
