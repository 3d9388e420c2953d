#!/usr/bin/env python3
"""Asks the shown top-level window whose title begins with the given text to close, as a window manager does when the
user clicks its close button: a WM_DELETE_WINDOW client message sent through the X server named by DISPLAY. Waits
for the window to appear, up to the given number of seconds (default 20). Speaks the X11 protocol itself, so it needs
nothing but Python.

    close_x11_window.py TITLE [SECONDS]
"""
import os
import socket
import struct
import sys
import time

WM_NAME = 39  # predefined atom


def pad(length):
    return (4 - length % 4) % 4


def read_exact(connection, length):
    data = b""
    while len(data) < length:
        chunk = connection.recv(length - len(data))
        if not chunk:
            raise EOFError("the X server closed the connection")
        data += chunk
    return data


def cookie_for_display(number):
    """The MIT-MAGIC-COOKIE-1 entry of the authority file for the display, or empty values."""
    path = os.environ.get("XAUTHORITY") or os.path.expanduser("~/.Xauthority")
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError:
        return b"", b""
    offset = 0

    def field():
        nonlocal offset
        (length,) = struct.unpack(">H", data[offset:offset + 2])
        value = data[offset + 2:offset + 2 + length]
        offset += 2 + length
        return value

    while offset + 2 <= len(data):
        offset += 2  # address family
        field()  # address
        display = field()
        name = field()
        cookie = field()
        if name == b"MIT-MAGIC-COOKIE-1" and display in (number.encode(), b""):
            return name, cookie
    return b"", b""


class Display:
    def __init__(self):
        number = os.environ["DISPLAY"].rsplit(":", 1)[1].split(".")[0]
        self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.connection.connect("/tmp/.X11-unix/X" + number)
        name, cookie = cookie_for_display(number)
        self.connection.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, len(name), len(cookie)) + name +
                                b"\0" * pad(len(name)) + cookie + b"\0" * pad(len(cookie)))
        head = read_exact(self.connection, 8)
        status, reason_length, _, _, length = struct.unpack("<BBHHH", head)
        body = read_exact(self.connection, length * 4)
        if status != 1:
            raise RuntimeError("X server refused the connection: " + body[:reason_length].decode(errors="replace"))
        (vendor_length,) = struct.unpack("<H", body[16:18])
        formats = body[21]
        screen = 32 + vendor_length + pad(vendor_length) + 8 * formats
        (self.root,) = struct.unpack("<I", body[screen:screen + 4])

    def request(self, opcode, data, payload, wants_reply=True):
        payload += b"\0" * pad(len(payload))
        self.connection.sendall(struct.pack("<BBH", opcode, data, 1 + len(payload) // 4) + payload)
        while wants_reply:
            head = read_exact(self.connection, 32)
            if head[0] == 0:
                raise RuntimeError("X error %d for request %d" % (head[1], opcode))
            if head[0] == 1:
                (extra,) = struct.unpack("<I", head[4:8])
                return head + read_exact(self.connection, extra * 4)
        return None

    def atom(self, name):
        reply = self.request(16, 0, struct.pack("<HH", len(name), 0) + name)
        return struct.unpack("<I", reply[8:12])[0]

    def children(self, window):
        reply = self.request(15, 0, struct.pack("<I", window))
        (count,) = struct.unpack("<H", reply[16:18])
        return struct.unpack("<%dI" % count, reply[32:32 + 4 * count])

    def text_property(self, window, name):
        reply = self.request(20, 0, struct.pack("<IIIII", window, name, 0, 0, 1024))
        unit = reply[1] // 8
        (length,) = struct.unpack("<I", reply[16:20])
        return reply[32:32 + length * unit].decode("utf-8", "replace")

    def is_viewable(self, window):
        reply = self.request(3, 0, struct.pack("<I", window))  # GetWindowAttributes
        return reply[26] == 2  # map state: viewable

    def ask_to_close(self, window):
        protocols = self.atom(b"WM_PROTOCOLS")
        delete = self.atom(b"WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self.request(25, 0, struct.pack("<II", window, 0) + event, wants_reply=False)
        self.request(43, 0, b"")  # GetInputFocus: a round trip, so the message has been delivered


def main():
    title = sys.argv[1]
    deadline = time.monotonic() + (float(sys.argv[2]) if len(sys.argv) > 2 else 20.0)
    display = Display()
    net_wm_name = display.atom(b"_NET_WM_NAME")
    while True:
        for window in display.children(display.root):
            name = display.text_property(window, net_wm_name) or display.text_property(window, WM_NAME)
            # Only a shown window has a close button; the toolkit's hidden helper windows may carry the title too.
            if name.startswith(title) and display.is_viewable(window):
                display.ask_to_close(window)
                return 0
        if time.monotonic() > deadline:
            print("no window titled %r" % title, file=sys.stderr)
            return 1
        time.sleep(0.05)


if __name__ == "__main__":
    sys.exit(main())
