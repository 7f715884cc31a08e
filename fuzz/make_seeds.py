#!/usr/bin/python3
"""Writes the hand-made seed inputs of every fuzz target into corpus/<target>/seed_*.

Run once when a target's input layout changes; fuzzing and minimising add the other corpus files.
The byte layouts follow the comments at the top of each target's source file.
"""
import io
import os
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def crc8_maxim(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8C if crc & 1 else crc >> 1
    return crc


def ke_crc16(data):  # reflected 0x1021, init 0xFFFF, final xor 0xFFFF
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc ^ 0xFFFF


def ke_crc8(data):  # reflected 0x07, init 0xFF, final xor 0xFF
    crc = 0xFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xE0 if crc & 1 else crc >> 1
    return crc ^ 0xFF


def long_frame(payload):
    head = bytes([0x78]) + struct.pack('<H', len(payload)) + bytes(payload)
    return head + struct.pack('<H', ke_crc16(head))


def short_frame(byte0, payload):
    head = bytes([byte0, len(payload)]) + bytes(payload)
    return head + bytes([ke_crc8(head)])


def logger_answer(cmd, data):
    frame = bytes([cmd]) + bytes(data)
    return frame + bytes([crc8_maxim(frame)])


def slip(frame):
    out = bytearray()
    for b in frame:
        if b == 0xC0:
            out += b'\xdb\xdc'
        elif b == 0xDB:
            out += b'\xdb\xdd'
        else:
            out.append(b)
    return bytes(out) + b'\xc0'


POR_PAYLOAD = bytes([0x01, 0x00]) + struct.pack('<HHH', 26153, 18, 31) + bytes([1, 3]) + b'ZOL-WLAN \xe9 1.03'


def seeds():
    s = {}
    # Logger transaction: identity, block 2, block 0 (and block 1 for the full job).
    identity = logger_answer(0x81, [0x00, 0x66, 0x17, 0x02, 0x00, 0x00])
    block2 = logger_answer(0x83, list(struct.pack('<HHH', 26153, 18, 31)))
    block0 = logger_answer(0x83, list(struct.pack('<HHH', 26153, 0x0103, 31)))
    block1 = logger_answer(0x83, list(struct.pack('<HHH', 18, 0, 0)))
    s['fuzz_logger_answer'] = {
        'three_answers': b'\x00' + identity + block2 + block0,
        'retry_then_ok': b'\x00' + identity[:7] + b'\x00' + identity + block2 + block0,
        'exception_flag': b'\x00' + logger_answer(0xA1, [0] * 6),
        'full_job_info_only': b'\x80' + identity + block2 + block0 + block1,
        'full_job_fixed_crc': b'\xc0' + identity + block2 + block0 + block1,
        'short_reads': b'\x03' + identity + block2 + block0,
    }
    por = short_frame(0x08, POR_PAYLOAD)
    ok = long_frame([10, 0, 0])
    s['fuzz_ke_receive'] = {
        'frames': b'\x00' + por + ok + short_frame(0x10, b'\x05') + long_frame(b'x' * 300),
        'power_on': b'\x01' + por,
        'power_on_chunked': b'\x31' + por,
        'command_ok': b'\x02' + short_frame(0x10, b'') + ok,
        'command_status11': b'\x02' + long_frame([11]),
        'fixed_checksums': b'\x04' + por[:-1] + b'\x00' + ok,
        'huge_length': b'\x00' + bytes([0x78, 0xFF, 0xFF]),
    }
    s['fuzz_power_on'] = {
        'por': b'\x08' + POR_PAYLOAD,
        'por_no_text': b'\x08' + POR_PAYLOAD[:10],
        'por_short': b'\x08' + POR_PAYLOAD[:7],
        'not_por': b'\x80' + POR_PAYLOAD,
    }
    s['fuzz_line_filter'] = {
        'tool_output': b'\x00' + b'Upgrading target\r\n4096/72092\r\n8192 / 72092\r\n"1" "2"\r\n$10 0x20\r\n'
                       b'Device programmed.\r\nrest',
        'chunked': b'\x03' + b'a\rb\nc\r\n\r\n-2147483648/2147483647\r\n',
        'quoted': b'\x01' + b'"12"/"a""b"\r\n12/\r\n',
    }
    s['fuzz_header_file'] = {
        'good': b'bootloader=3\nbootloader version=1\nclass=26135\nversionH=2\nversionL=5\nplatform=18\n'
                b'print=35\ndate=2020-01-07\n',
        'crlf_bom': b'\xef\xbb\xbfbootloader=2\r\nbootloader version=0\r\nclass=-1\r\nversionH=1\r\n',
        'bad_number': b'bootloader=2\nbootloader version=x\n',
    }
    # DFU responses and a whole transport session (init packet: 40 zero bytes, image: i*7).
    init = bytes(40)
    image = bytes((i * 7) & 0xFF for i in range(300))
    session = b''.join(slip(f) for f in [
        bytes([0x60, 0x02, 0x01]),
        bytes([0x60, 0x07, 0x01]) + struct.pack('<H', 131),
        bytes([0x60, 0x06, 0x01]) + struct.pack('<III', 512, 0, 0),
        bytes([0x60, 0x01, 0x01]),
        bytes([0x60, 0x03, 0x01]) + struct.pack('<II', 40, zlib.crc32(init)),
        bytes([0x60, 0x04, 0x01]),
        bytes([0x60, 0x06, 0x01]) + struct.pack('<III', 4096, 0, 0),
        bytes([0x60, 0x01, 0x01]),
        bytes([0x60, 0x03, 0x01]) + struct.pack('<II', 300, zlib.crc32(image)),
        bytes([0x60, 0x04, 0x01]),
    ])
    s['fuzz_dfu_slip'] = {
        'ping': b'\x08' + slip(bytes([0x60, 0x09, 0x01, 0x01])),
        'mtu': b'\x06' + slip(bytes([0x60, 0x07, 0x01, 0x83, 0x00])),
        'select': b'\x05' + slip(bytes([0x60, 0x06, 0x01]) + struct.pack('<III', 4096, 0xC0, 0xDB)),
        'checksum': b'\x02' + slip(bytes([0x60, 0x03, 0x01]) + struct.pack('<II', 4, 0xDEADBEEF)),
        'ext_error': b'\x03' + slip(bytes([0x60, 0x04, 0x0B, 0x07])),
        'bad_escape': b'\x00' + b'\x60\xdb\x01\xc0' + slip(bytes([0x60, 0x01, 0x01])),
        'transport_session': b'\x80' + session,
    }
    carried = open(os.path.join(ROOT, 'src/firmware/images/ble2_zol610wd_v2_5.zip'), 'rb').read()
    manifest = (b'{"manifest": {"application": {"bin_file": "app.bin", "dat_file": "app.dat", '
                b'"info_read_only_metadata": {"fw_version": 20500}}}}')
    small = io.BytesIO()
    with zipfile.ZipFile(small, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('manifest.json', manifest)
        z.writestr('app.bin', b'\x01' * 64)
        z.writestr('app.dat', b'\x02' * 16)
        z.writestr('sub/', b'')
        z.writestr('../evil/./x.bin', b'x')
    s['fuzz_dfu_package'] = {
        'carried_package': b'\x00' + carried,
        'small_package': b'\x00' + small.getvalue(),
        'manifest': b'\x01' + manifest,
        'manifest_unknown_key': b'\x01' + b'{"manifest": {"application": {"bin_file": 1}, "extra": {}}}',
        'member_name': b'\x02' + b'C:\\..\\a/./b//c',
    }
    return s


def main():
    for target, files in seeds().items():
        folder = os.path.join(HERE, 'corpus', target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, 'seed_' + name), 'wb') as f:
                f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
