#!/usr/bin/python3
"""Generates the firmware images that the updater carries inside itself.

Outputs (in src/firmware/images/):
  wlan_zol610w2d_v1_4.zlib  zlib stream (level 9) of a WLAN module application image, version 1.04
  wlan_zol82_v0_9.zlib      zlib stream (level 9) of a WLAN module application image, version 0.09
  ble2_zol610wd_v2_5.zip    DFU package of the BLE module, three stored members
  ble_init_public_key.bin   the public key that checks the package's init packet (0x04 || X || Y)
and tools/ble_init_public_key.pem, the same public key as PEM.

Every output is a pure function of the constants below and of the signing key, so a rerun gives
byte-identical files. The exact sizes of the zlib streams are reached by choosing how many bytes of
the image are incompressible; the chosen counts are recorded in TUNED so that a rerun needs a single
compression per image. Run with --tune to search them again (for instance after a zlib upgrade changed
the compressed sizes).

Signing: the init packet is signed with the private key in tools/keys/ble_signing_key.pem, which is
not part of the repository. --new-key creates a fresh one. Without the private key the signature of
the committed package is reused, provided it verifies against the committed public key over exactly
the command built now; otherwise the generator stops.

Only the standard library and the ecdsa package are used.
"""

import argparse
import hashlib
import io
import json
import os
import struct
import sys
import zipfile
import zlib
from dataclasses import dataclass

try:
    import ecdsa
    from ecdsa.util import sigdecode_string, sigencode_string
except ImportError:  # pragma: no cover - depends on the machine
    sys.exit("gen_images.py needs the ecdsa package (Debian: python3-ecdsa); run it with /usr/bin/python3")

TOOLS_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(TOOLS_DIR)
IMAGES_DIR = os.path.join(REPO_DIR, "src", "firmware", "images")
KEY_PATH = os.path.join(TOOLS_DIR, "keys", "ble_signing_key.pem")
PUBLIC_PEM_PATH = os.path.join(TOOLS_DIR, "ble_init_public_key.pem")
PUBLIC_BIN_PATH = os.path.join(IMAGES_DIR, "ble_init_public_key.bin")

# Per WLAN image: (count of incompressible bytes, salt of the last partial chunk's content) that makes
# the level-9 stream exactly the packed size (found with --tune against zlib 1.2.13).
TUNED = {
    "wlan_zol610w2d_v1_4": (158961, 0),
    "wlan_zol82_v0_9": (119498, 1),
}


# ----------------------------------------------------------------------------------------------
# Deterministic byte source: SHA-256 in counter mode. Stable across Python versions and platforms.
# ----------------------------------------------------------------------------------------------
class Prng:
    def __init__(self, seed: str):
        self._seed = hashlib.sha256(seed.encode()).digest()
        self._counter = 0
        self._pool = b""
        self._pos = 0

    def bytes(self, n: int) -> bytes:
        out = bytearray()
        while len(out) < n:
            if self._pos >= len(self._pool):
                block = bytearray()
                for _ in range(64):
                    block += hashlib.sha256(self._seed + self._counter.to_bytes(8, "little")).digest()
                    self._counter += 1
                self._pool = bytes(block)
                self._pos = 0
            take = min(n - len(out), len(self._pool) - self._pos)
            out += self._pool[self._pos:self._pos + take]
            self._pos += take
        return bytes(out)

    def below(self, n: int) -> int:
        """A number in [0, n)."""
        return int.from_bytes(self.bytes(4), "little") % n

    def choice(self, seq):
        return seq[self.below(len(seq))]


# ----------------------------------------------------------------------------------------------
# WLAN module application image
# ----------------------------------------------------------------------------------------------
APP_DESC_MAGIC = 0xABCD5432
IMAGE_MAGIC = 0xE9
CHECKSUM_SEED = 0xEF
CHUNK = 256  # granularity in which structured content is swapped for incompressible content

LOG_WORDS = (
    "wifi", "connect", "connected", "disconnected", "station", "access point", "scan", "channel",
    "socket", "timeout", "error", "failed", "retry", "buffer", "uart", "spi", "frame", "checksum",
    "logger", "config", "flash", "partition", "update", "heap", "task", "queue", "event", "state",
    "ssid", "password", "dhcp", "address", "gateway", "netmask", "server", "port", "send", "receive",
    "%d", "%s", "%u", "0x%08x", "(%d)", "=", ":", "invalid", "ready", "start", "stop", "idle",
)


@dataclass(frozen=True)
class WlanImage:
    name: str
    image_size: int
    packed_size: int
    version_text: str
    project: str
    build_time: str
    build_date: str
    entry_point: int


WLAN_IMAGES = (
    WlanImage("wlan_zol610w2d_v1_4", 803252, 487768, "1.04", "zol610w2d-wlan", "13:31:16", "Nov 13 2019",
              0x40081F48),
    WlanImage("wlan_zol82_v0_9", 642772, 385878, "0.09", "zol82-wlan", "11:06:46", "Jan 15 2019",
              0x40081C6C),
)

# (load address, share of the segment data); the first segment carries the application description.
SEGMENT_LAYOUT = (
    (0x3F400020, 0.22),  # read-only data
    (0x3FFB0000, 0.03),  # initialised data
    (0x40080000, 0.12),  # code in internal RAM
    (0x400D0020, None),  # code in flash: the rest
)
HEADER_SIZE = 24
DIGEST_SIZE = 32
TRAILER_SIZE = 4


def padded(text: str, size: int) -> bytes:
    raw = text.encode("ascii")
    if len(raw) >= size:
        raise ValueError(f"text {text!r} does not fit {size} bytes")
    return raw + bytes(size - len(raw))


def app_description(wlan: WlanImage) -> bytes:
    desc = struct.pack("<II8s", APP_DESC_MAGIC, 0, bytes(8))
    desc += padded(wlan.version_text, 32)
    desc += padded(wlan.project, 32)
    desc += padded(wlan.build_time, 16)
    desc += padded(wlan.build_date, 16)
    desc += padded("v3.2.3", 32)
    desc += hashlib.sha256(f"{wlan.project} {wlan.version_text}".encode()).digest()
    desc += bytes(80)
    assert len(desc) == 256
    return desc


def segment_lengths(wlan: WlanImage) -> list:
    """Data lengths (multiples of 4) so that the checksum byte ends a 16-byte block and the image,
    with digest and trailer, has exactly the image size."""
    through_checksum = wlan.image_size - DIGEST_SIZE - TRAILER_SIZE
    if through_checksum % 16:
        raise ValueError(f"{wlan.name}: image size must be 4 more than a multiple of 16")
    # Segments end 3 bytes before the checksum byte's 16-byte block ends: 3 zero bytes, then the checksum.
    segments_end = through_checksum - 4
    total = segments_end - HEADER_SIZE - 8 * len(SEGMENT_LAYOUT)
    lengths = []
    for _, share in SEGMENT_LAYOUT:
        if share is None:
            lengths.append(total - sum(lengths))
        else:
            lengths.append(int(total * share) // 4 * 4)
    assert all(n % 4 == 0 and n > 0 for n in lengths)
    return lengths


def code_bytes(prng: Prng, n: int, literal_base: int) -> bytes:
    """Instruction-like bytes: a small vocabulary of 3- and 2-byte words, with literal pools."""
    vocab3 = [prng.bytes(3) for _ in range(40)]
    vocab2 = [prng.bytes(2) for _ in range(12)]
    out = bytearray()
    while len(out) < n:
        r = prng.below(100)
        if r < 70:
            out += vocab3[min(prng.below(40), prng.below(40))]
        elif r < 88:
            out += vocab2[prng.below(12)]
        elif r < 96:
            # call/branch with a varying offset
            out += bytes([0x25 + 0x40 * prng.below(2)]) + prng.bytes(2)
        else:
            # literal pool: a few addresses near the segment
            for _ in range(1 + prng.below(4)):
                out += struct.pack("<I", literal_base + 4 * prng.below(0x8000))
    return bytes(out[:n])


def rodata_bytes(prng: Prng, n: int) -> bytes:
    """Log texts and small tables, NUL separated."""
    out = bytearray()
    while len(out) < n:
        if prng.below(5):
            words = [prng.choice(LOG_WORDS) for _ in range(2 + prng.below(6))]
            out += " ".join(words).encode() + b"\n\0"
            out += bytes((-len(out)) % 4)
        else:
            for _ in range(4 + prng.below(12)):
                out += struct.pack("<I", prng.below(0x10000) if prng.below(2) else 0x3F400000 + 4 * prng.below(0x20000))
    return bytes(out[:n])


def data_bytes(prng: Prng, n: int) -> bytes:
    """Initialised variables: mostly zero words, some small numbers and pointers."""
    out = bytearray()
    while len(out) < n:
        r = prng.below(10)
        if r < 6:
            out += bytes(4)
        elif r < 8:
            out += struct.pack("<I", prng.below(256))
        else:
            out += struct.pack("<I", 0x3FFB0000 + 4 * prng.below(0x4000))
    return bytes(out[:n])


class WlanImageBuilder:
    """Builds one image for any count of incompressible bytes; the structured and random contents
    are made once and combined per count."""

    def __init__(self, wlan: WlanImage):
        self.wlan = wlan
        self.lengths = segment_lengths(wlan)
        prng = Prng("structure/" + wlan.name)
        desc = app_description(wlan)
        makers = (
            lambda n: desc + rodata_bytes(prng, n - len(desc)),
            lambda n: data_bytes(prng, n),
            lambda n: code_bytes(prng, n, 0x40080000),
            lambda n: code_bytes(prng, n, 0x400D0000),
        )
        self.structured = bytearray(b"".join(make(n) for make, n in zip(makers, self.lengths)))
        self.noise = Prng("noise/" + wlan.name).bytes(len(self.structured))
        # Chunks that may be replaced, in a fixed shuffled order; the description stays untouched.
        chunks = list(range(1, len(self.structured) // CHUNK))
        order = Prng("order/" + wlan.name)
        for i in range(len(chunks) - 1, 0, -1):
            j = order.below(i + 1)
            chunks[i], chunks[j] = chunks[j], chunks[i]
        self.chunk_order = chunks

    @property
    def max_noise(self) -> int:
        return len(self.chunk_order) * CHUNK

    def segment_data(self, noise_bytes: int, salt: int) -> bytes:
        """The structured content with noise_bytes of it replaced by noise: whole chunks in the fixed
        order, then the start of one more chunk. A salt other than 0 draws that last partial chunk's
        noise afresh; the exact compressed size reacts to it, the rough size does not."""
        data = bytearray(self.structured)
        full, part = divmod(noise_bytes, CHUNK)
        for k, chunk in enumerate(self.chunk_order[:full + 1]):
            start = chunk * CHUNK
            end = start + (CHUNK if k < full else part)
            if k == full and salt:
                data[start:end] = Prng(f"tail/{self.wlan.name}/{salt}").bytes(part)
            else:
                data[start:end] = self.noise[start:end]
        return bytes(data)

    def image(self, noise_bytes: int, salt: int = 0) -> bytes:
        wlan = self.wlan
        data = self.segment_data(noise_bytes, salt)
        out = bytearray()
        out += struct.pack("<BBBBI", IMAGE_MAGIC, len(self.lengths), 2, 0x20, wlan.entry_point)
        # WP pin none, drive settings, chip id 0, chip revisions, reserved, digest appended.
        out += struct.pack("<B3sHBHH4sB", 0xEE, bytes(3), 0, 0, 0, 0, bytes(4), 1)
        assert len(out) == HEADER_SIZE
        offset = 0
        for (address, _), length in zip(SEGMENT_LAYOUT, self.lengths):
            out += struct.pack("<II", address, length)
            out += data[offset:offset + length]
            offset += length
        out += bytes(15 - len(out) % 16)
        out.append(xor_checksum(data))
        assert len(out) % 16 == 0
        out += hashlib.sha256(out).digest()
        out += struct.pack("<I", zlib.crc32(out))
        assert len(out) == wlan.image_size
        return bytes(out)


def xor_checksum(data: bytes) -> int:
    # XOR of all bytes, folded on one big integer (much faster than a byte loop in Python).
    value = int.from_bytes(data, "little")
    n = len(data)
    while n > 1:
        half = n // 2
        value = (value & ((1 << (8 * half)) - 1)) ^ (value >> (8 * half))
        n -= half
    return CHECKSUM_SEED ^ value


def compress(image: bytes) -> bytes:
    return zlib.compress(image, 9)


def tune(builder: WlanImageBuilder):
    """Finds (count of incompressible bytes, salt) for which the stream has exactly the packed size.
    The size grows roughly monotonically with the count but in small jumps, so a binary search gets
    close and a scan of nearby counts under a few salts hits the exact size."""
    target = builder.wlan.packed_size
    size = lambda n, salt=0: len(compress(builder.image(n, salt)))
    lo, hi = 0, builder.max_noise
    if size(lo) > target or size(hi) < target:
        raise SystemExit(f"{builder.wlan.name}: packed size {target} is out of reach")
    while hi - lo > 1:  # size(lo) <= target < size(hi)
        mid = (lo + hi) // 2
        if size(mid) <= target:
            lo = mid
        else:
            hi = mid
    for salt in range(0, 256):
        for delta in range(0, 33):
            for n in ((lo - delta, lo + delta) if delta else (lo,)):
                if 0 <= n <= builder.max_noise and size(n, salt) == target:
                    return n, salt
    raise SystemExit(f"{builder.wlan.name}: no count near {lo} gives exactly {target} bytes")


def build_wlan(wlan: WlanImage, retune: bool) -> bytes:
    builder = WlanImageBuilder(wlan)
    noise, salt = TUNED[wlan.name]
    stream = compress(builder.image(noise, salt))
    if retune or len(stream) != wlan.packed_size:
        if not retune:
            print(f"{wlan.name}: recorded parameters give {len(stream)} bytes, searching again", file=sys.stderr)
        noise, salt = tune(builder)
        stream = compress(builder.image(noise, salt))
        print(f"{wlan.name}: parameters ({noise}, {salt}) (record in TUNED)")
    assert len(stream) == wlan.packed_size and stream[:2] == b"\x78\xda"
    return stream


# ----------------------------------------------------------------------------------------------
# BLE module DFU package
# ----------------------------------------------------------------------------------------------
BLE_ZIP_NAME = "ble2_zol610wd_v2_5.zip"
BLE_BIN_SIZE = 72092
BLE_ZIP_SIZE = 72694
BLE_DAT_SIZE = 143
BLE_MANIFEST_SIZE = 139
BLE_APP_START = 0x00026000  # first flash address above the radio stack
ZIP_TIMESTAMP = (2019, 8, 19, 15, 36, 40)


def ble_application() -> bytes:
    """A BLE module application: vector table, Thumb-like code, texts and tables."""
    prng = Prng("structure/ble2_zol610wd_v2_5")
    out = bytearray(struct.pack("<I", 0x20040000))  # initial stack pointer
    handler = BLE_APP_START + 0x200
    for i in range(1, 64):  # reset, faults, interrupts; odd addresses for Thumb state
        out += struct.pack("<I", (handler + 4 * prng.below(0x400) if i > 1 else handler) | 1)
    vocab = [prng.bytes(2) for _ in range(48)]
    while len(out) < BLE_BIN_SIZE * 3 // 4:
        r = prng.below(100)
        if r < 75:
            out += vocab[min(prng.below(48), prng.below(48))]
        elif r < 92:
            out += prng.bytes(4)  # 32-bit instructions with varied operands
        else:
            out += struct.pack("<I", BLE_APP_START + 4 * prng.below(BLE_BIN_SIZE // 4))
    out += bytes((-len(out)) % 4)
    while len(out) < BLE_BIN_SIZE:
        words = [prng.choice(LOG_WORDS) for _ in range(2 + prng.below(5))]
        out += " ".join(words).encode() + b"\0"
    return bytes(out[:BLE_BIN_SIZE])


def manifest() -> bytes:
    doc = {"manifest": {"application": {"bin_file": "zol-ble.bin", "dat_file": "zol-ble.dat"}}}
    text = json.dumps(doc, indent=4).encode()
    assert len(text) == BLE_MANIFEST_SIZE
    return text


def pb_varint(value: int) -> bytes:
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def pb_uint(field: int, value: int) -> bytes:
    return pb_varint(field << 3) + pb_varint(value)


def pb_bytes(field: int, value: bytes) -> bytes:
    return pb_varint((field << 3) | 2) + pb_varint(len(value)) + value


OP_INIT = 1
FW_APPLICATION = 0
HASH_SHA256 = 3
VALIDATE_GENERATED_CRC = 1
SIGNATURE_ECDSA_P256_SHA256 = 0


def init_command(app: bytes) -> bytes:
    """The serialized Command that the signature covers."""
    init = b"".join((
        pb_uint(1, 20500),                          # fw_version
        pb_uint(2, 52),                             # hw_version
        pb_bytes(3, pb_varint(0xB6)),               # sd_req, packed
        pb_uint(4, FW_APPLICATION),                 # type
        pb_uint(5, 0),                              # sd_size
        pb_uint(6, 0),                              # bl_size
        pb_uint(7, len(app)),                       # app_size
        pb_bytes(8, pb_uint(1, HASH_SHA256) + pb_bytes(2, hashlib.sha256(app).digest()[::-1])),
        pb_uint(9, 0),                              # is_debug
        pb_bytes(10, pb_uint(1, VALIDATE_GENERATED_CRC) + pb_bytes(2, b"")),
    ))
    return pb_uint(1, OP_INIT) + pb_bytes(2, init)


def init_packet(command: bytes, signature: bytes) -> bytes:
    signed = pb_bytes(1, command) + pb_uint(2, SIGNATURE_ECDSA_P256_SHA256) + pb_bytes(3, signature)
    packet = pb_bytes(2, signed)
    assert len(packet) == BLE_DAT_SIZE
    return packet


def to_wire_signature(r_s: bytes) -> bytes:
    """r then s, 32 bytes each, each least significant byte first."""
    return r_s[:32][::-1] + r_s[32:][::-1]


def from_wire_signature(wire: bytes) -> bytes:
    return wire[:32][::-1] + wire[32:][::-1]


def public_key_bin(vk: "ecdsa.VerifyingKey") -> bytes:
    return vk.to_string("uncompressed")


def verifies(vk: "ecdsa.VerifyingKey", command: bytes, wire: bytes) -> bool:
    try:
        return vk.verify(from_wire_signature(wire), command, hashfunc=hashlib.sha256, sigdecode=sigdecode_string)
    except ecdsa.BadSignatureError:
        return False


def committed_signature() -> bytes:
    """The 64-byte signature at the end of the committed package's init packet, or b""."""
    path = os.path.join(IMAGES_DIR, BLE_ZIP_NAME)
    try:
        with zipfile.ZipFile(path) as archive:
            dat = archive.read("zol-ble.dat")
    except (OSError, KeyError, zipfile.BadZipFile):
        return b""
    if len(dat) != BLE_DAT_SIZE or dat[-66:-64] != b"\x1a\x40":
        return b""
    return dat[-64:]


def sign(command: bytes):
    """Returns (wire signature, verifying key) or stops with a message."""
    if os.path.exists(KEY_PATH):
        with open(KEY_PATH, "rb") as f:
            sk = ecdsa.SigningKey.from_pem(f.read(), hashfunc=hashlib.sha256)
        if sk.curve != ecdsa.NIST256p:
            raise SystemExit(f"{KEY_PATH}: not a P-256 key")
        r_s = sk.sign_deterministic(command, hashfunc=hashlib.sha256, sigencode=sigencode_string)
        vk = sk.get_verifying_key()
        wire = to_wire_signature(r_s)
        assert verifies(vk, command, wire)
        return wire, vk
    try:
        with open(PUBLIC_BIN_PATH, "rb") as f:
            vk = ecdsa.VerifyingKey.from_string(f.read(), curve=ecdsa.NIST256p)
    except (OSError, ValueError, ecdsa.MalformedPointError):
        raise SystemExit(f"no signing key at {KEY_PATH} and no usable public key at {PUBLIC_BIN_PATH}; "
                         "create a key with --new-key")
    wire = committed_signature()
    if not wire or not verifies(vk, command, wire):
        raise SystemExit(f"no signing key at {KEY_PATH}, and the committed init packet's signature does not "
                         "cover the command built now; sign with the key (or create one with --new-key)")
    print("no signing key: reusing the committed init packet signature", file=sys.stderr)
    return wire, vk


def dos_time(year, month, day, hour, minute, second):
    return (hour << 11) | (minute << 5) | (second // 2), ((year - 1980) << 9) | (month << 5) | day


def stored_zip(members) -> bytes:
    """A zip archive with stored members, no extra fields, no data descriptors, no comment."""
    mtime, mdate = dos_time(*ZIP_TIMESTAMP)
    local = bytearray()
    central = bytearray()
    for name, content in members:
        raw = name.encode("ascii")
        crc = zlib.crc32(content)
        offset = len(local)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, mtime, mdate, crc, len(content), len(content),
                             len(raw), 0)
        local += raw + content
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, 0, 0, mtime, mdate, crc, len(content),
                               len(content), len(raw), 0, 0, 0, 0, 0, offset)
        central += raw
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), len(local), 0)
    return bytes(local + central + end)


def build_ble():
    app = ble_application()
    command = init_command(app)
    signature, vk = sign(command)
    dat = init_packet(command, signature)
    package = stored_zip((("zol-ble.bin", app), ("manifest.json", manifest()), ("zol-ble.dat", dat)))
    assert len(package) == BLE_ZIP_SIZE
    # The standard library must read it back unchanged.
    with zipfile.ZipFile(io.BytesIO(package)) as archive:
        assert archive.testzip() is None
        assert [i.filename for i in archive.infolist()] == ["zol-ble.bin", "manifest.json", "zol-ble.dat"]
        assert all(i.compress_type == zipfile.ZIP_STORED for i in archive.infolist())
    return package, vk


# ----------------------------------------------------------------------------------------------
def write(path: str, content: bytes) -> None:
    old = None
    if os.path.exists(path):
        with open(path, "rb") as f:
            old = f.read()
    if old == content:
        print(f"unchanged  {os.path.relpath(path, REPO_DIR)}")
        return
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(content)
    os.replace(tmp, path)
    print(f"written    {os.path.relpath(path, REPO_DIR)} ({len(content)} bytes)")


def new_key() -> None:
    if os.path.exists(KEY_PATH):
        raise SystemExit(f"{KEY_PATH} exists; remove it yourself if you really want to replace the key")
    os.makedirs(os.path.dirname(KEY_PATH), mode=0o700, exist_ok=True)
    sk = ecdsa.SigningKey.generate(curve=ecdsa.NIST256p)
    fd = os.open(KEY_PATH, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(sk.to_pem())
    print(f"created    {os.path.relpath(KEY_PATH, REPO_DIR)} (keep it private; it is not committed)")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--new-key", action="store_true", help="create a fresh signing key first")
    parser.add_argument("--tune", action="store_true", help="search the incompressible byte counts again")
    args = parser.parse_args()

    if args.new_key:
        new_key()
    os.makedirs(IMAGES_DIR, exist_ok=True)
    package, vk = build_ble()
    for wlan in WLAN_IMAGES:
        write(os.path.join(IMAGES_DIR, wlan.name + ".zlib"), build_wlan(wlan, args.tune))
    write(os.path.join(IMAGES_DIR, BLE_ZIP_NAME), package)
    write(PUBLIC_BIN_PATH, public_key_bin(vk))
    write(PUBLIC_PEM_PATH, vk.to_pem())
    return 0


if __name__ == "__main__":
    sys.exit(main())
