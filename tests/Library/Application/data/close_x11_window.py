#!/usr/bin/env python3
"""Asks the shown top-level window whose title begins with the given text to close, as a window manager does when the
user clicks its close button: a WM_DELETE_WINDOW client message sent through the X server named by DISPLAY. Waits
for the window to appear, up to the given number of seconds (default 20). Speaks the X11 protocol itself, so it needs
nothing but Python.

    close_x11_window.py TITLE [SECONDS] [--watch SECONDS] [--size WIDTHxHEIGHT]

Once it watches the X server it says "watching"; from then on every top-level window shown, hidden or destroyed
until the close is reported on standard output, one line each: "map WINDOW OVERRIDE_REDIRECT TITLE", "unmap WINDOW",
"destroy WINDOW", and at the end "closed WINDOW WIDTHxHEIGHT" with the closed window's size. With --watch the script keeps watching that many seconds
after the window appeared before it closes the window then shown; with --size it first resizes the window, as a user
dragging its edge would.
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


class XError(RuntimeError):
    pass


class Display:
    def __init__(self):
        self.events = []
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
                raise XError("X error %d for request %d" % (head[1], opcode))
            if head[0] == 1:
                (extra,) = struct.unpack("<I", head[4:8])
                return head + read_exact(self.connection, extra * 4)
            self.events.append(head)  # events arrive between replies
        return None

    def watch_top_level_windows(self):
        """Asks for the root's structure events: top-level windows created, shown, hidden, destroyed."""
        substructure_notify = 1 << 19
        self.request(2, 0, struct.pack("<III", self.root, 0x800, substructure_notify), wants_reply=False)

    def round_trip(self):
        """Waits until the server has answered everything sent so far, so the events before it have arrived."""
        self.request(43, 0, b"")  # GetInputFocus

    def atom(self, name):
        reply = self.request(16, 0, struct.pack("<HH", len(name), 0) + name)
        return struct.unpack("<I", reply[8:12])[0]

    def children(self, window):
        reply = self.request(15, 0, struct.pack("<I", window))
        (count,) = struct.unpack("<H", reply[16:18])
        return struct.unpack("<%dI" % count, reply[32:32 + 4 * count])

    def text_property(self, window, name):
        try:
            reply = self.request(20, 0, struct.pack("<IIIII", window, name, 0, 0, 1024))
        except XError:
            return ""  # gone already
        unit = reply[1] // 8
        (length,) = struct.unpack("<I", reply[16:20])
        return reply[32:32 + length * unit].decode("utf-8", "replace")

    def is_viewable(self, window):
        try:
            reply = self.request(3, 0, struct.pack("<I", window))  # GetWindowAttributes
        except XError:
            return False
        return reply[26] == 2  # map state: viewable

    def size(self, window):
        reply = self.request(14, 0, struct.pack("<I", window))  # GetGeometry
        return struct.unpack("<HH", reply[16:20])

    def resize(self, window, width, height):
        self.request(12, 0, struct.pack("<IHxxII", window, 0x4 | 0x8, width, height), wants_reply=False)

    def ask_to_close(self, window):
        protocols = self.atom(b"WM_PROTOCOLS")
        delete = self.atom(b"WM_DELETE_WINDOW")
        event = struct.pack("<BBHII5I", 33, 32, 0, window, protocols, delete, 0, 0, 0, 0)
        self.request(25, 0, struct.pack("<II", window, 0) + event, wants_reply=False)
        self.request(43, 0, b"")  # GetInputFocus: a round trip, so the message has been delivered


def report_events(display, title_of):
    """Prints the top-level windows' events that have arrived, in order."""
    names = {16: None, 17: "destroy", 18: "unmap", 19: "map"}
    for event in display.events:
        kind = names.get(event[0] & 0x7F)
        if not kind:
            continue
        (window,) = struct.unpack("<I", event[8:12])
        if kind == "map":
            print("map %d %d %s" % (window, event[12], title_of(window)), flush=True)
        else:
            print("%s %d" % (kind, window), flush=True)
    display.events.clear()


def main():
    arguments = sys.argv[1:]
    options = {}
    for option in ("--watch", "--size"):
        if option in arguments:
            at = arguments.index(option)
            options[option] = arguments[at + 1]
            del arguments[at:at + 2]
    title = arguments[0]
    deadline = time.monotonic() + (float(arguments[1]) if len(arguments) > 1 else 20.0)
    display = Display()
    display.watch_top_level_windows()
    display.round_trip()
    print("watching", flush=True)  # from here on every window is seen
    net_wm_name = display.atom(b"_NET_WM_NAME")

    def title_of(window):
        return display.text_property(window, net_wm_name) or display.text_property(window, WM_NAME)

    def shown_window():
        for window in display.children(display.root):
            # Only a shown window has a close button; the toolkit's hidden helper windows may carry the title too.
            if title_of(window).startswith(title) and display.is_viewable(window):
                return window
        return None

    window = None
    while window is None:
        window = shown_window()
        report_events(display, title_of)
        if window is None and time.monotonic() > deadline:
            print("no window titled %r" % title, file=sys.stderr)
            return 1
        if window is None:
            time.sleep(0.05)
    if "--size" in options:
        width, height = (int(part) for part in options["--size"].split("x"))
        display.resize(window, width, height)
    watch_until = time.monotonic() + float(options.get("--watch", 0))
    while time.monotonic() < watch_until:
        time.sleep(0.05)
        display.round_trip()
        report_events(display, title_of)
    window = shown_window()
    if window is None:
        print("the window titled %r went away" % title, file=sys.stderr)
        return 1
    width, height = display.size(window)
    display.ask_to_close(window)
    report_events(display, title_of)
    print("closed %d %dx%d" % (window, width, height), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
