#!/usr/bin/env python3
"""A companion phone for tests: connects to the desktop, pairs with the code it is given, replicates two scans to
the desktop and fetches the desktop's results, checking every frame the desktop sends. Prints a JSON report on
standard output and exits with 0 when the desktop kept to the protocol, 1 otherwise.

    fake_phone.py PORT PAIRING_CODE
"""
import datetime
import gzip
import hashlib
import hmac
import json
import os
import plistlib
import socket
import struct
import sys
import uuid

GREETING = "greetingsFromVersion:pleaseUseToken:"


class ProtocolFailure(Exception):
    pass


class Phone:
    def __init__(self, port, code):
        self.key = code.encode("ascii")
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.token = os.urandom(32)
        self.desktop_token = None
        self.send_counter = 0
        self.receive_counter = 0
        self.report = {"desktopName": None, "checkpointAnnouncements": [], "requests": [], "resultBundles": []}

    # Frames

    def send(self, command, arguments):
        token = b"" if command == GREETING else self.desktop_token
        args = plistlib.dumps(arguments, fmt=plistlib.FMT_BINARY)
        cmd = command.encode("utf-8")
        payload = struct.pack(">I", self.send_counter)
        for field in (token, cmd, args):
            payload += struct.pack(">I", len(field)) + field
        self.send_counter += 1
        compressed = gzip.compress(payload)
        signature = hmac.new(self.key, compressed, hashlib.sha256).digest()
        self.sock.sendall(signature + struct.pack(">I", len(compressed)) + compressed)

    def read_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ProtocolFailure("the desktop closed the connection")
            data += chunk
        return data

    def receive(self):
        signature = self.read_exactly(32)
        (length,) = struct.unpack(">I", self.read_exactly(4))
        compressed = self.read_exactly(length)
        if not hmac.compare_digest(signature, hmac.new(self.key, compressed, hashlib.sha256).digest()):
            raise ProtocolFailure("bad signature")
        if compressed[:2] != b"\x1f\x8b":
            raise ProtocolFailure("payload is not gzip")
        payload = gzip.decompress(compressed)
        offset = 4
        (counter,) = struct.unpack(">I", payload[:4])
        fields = []
        for _ in range(3):
            (size,) = struct.unpack(">I", payload[offset:offset + 4])
            offset += 4
            fields.append(payload[offset:offset + size])
            offset += size
        if offset != len(payload):
            raise ProtocolFailure("trailing bytes in payload")
        if counter != self.receive_counter:
            raise ProtocolFailure("counter %d, expected %d" % (counter, self.receive_counter))
        self.receive_counter += 1
        token, command, args = fields[0], fields[1].decode("utf-8"), plistlib.loads(fields[2])
        if not isinstance(args, list) or len(args) != command.count(":"):
            raise ProtocolFailure("bad arguments for %s" % command)
        if command == GREETING:
            if token != b"":
                raise ProtocolFailure("greeting carries a token")
        elif token != self.token:
            raise ProtocolFailure("frame %d carries the wrong token" % counter)
        return command, args

    # The phone's scan store: each checkpoint adds scans.

    def bundle(self, since, checkpoints):
        ids = [c["uuid"] for c in checkpoints]
        start = ids.index(since) + 1 if since in ids else 0
        base = ids[start - 1] if start > 0 else None
        changes, scans = {}, []
        for checkpoint in checkpoints[start:]:
            for scan in checkpoint["scans"]:
                changes[scan["uuidString"]] = 1
                scans.append(scan)
        bundle = {"currentCheckpointUuidString": ids[-1],
                  "checkpointChanges": {"Scan": changes},
                  "insertedAndUpdatedAttributeDictionariesByEntityName": {"Scan": scans}}
        if base:
            bundle["baseCheckpointUuidString"] = base
        return bundle

    def run(self):
        scan = lambda code: {"uuidString": str(uuid.uuid4()).upper(), "mediumNumericIdentifier": code,
                             "creationDate": datetime.datetime(2024, 5, 1, 12, 0, 0), "notes": "box " + code[-3:],
                             "tinyScannedImageData": b"\x89PNG-not-really"}
        checkpoints = [{"uuid": str(uuid.uuid4()).upper(), "scans": [scan("9780306406157")]}]
        self.send(GREETING, [1, self.token])
        command, args = self.receive()
        if command != GREETING or not isinstance(args[1], bytes) or len(args[1]) != 32 or args[0] != 1:
            raise ProtocolFailure("the desktop's first frame is not its greeting: %s" % command)
        self.desktop_token = args[1]
        self.send("setName:", ["Test Phone"])
        self.send("replicatingContextCheckpointUuidDidChange:", [checkpoints[-1]["uuid"]])

        second_scan_sent = False
        while True:
            command, args = self.receive()
            if command == "setName:":
                self.report["desktopName"] = args[0]
            elif command == "replicatingContextCheckpointUuidDidChange:":
                self.report["checkpointAnnouncements"].append(args[0])
                self.send("requestChangeBundleSinceCheckpoint:", [""])
            elif command == "requestChangeBundleSinceCheckpoint:":
                self.report["requests"].append(args[0])
                self.send("receiveChangeBundle:", [self.bundle(args[0], checkpoints)])
                if not second_scan_sent:
                    checkpoints.append({"uuid": str(uuid.uuid4()).upper(), "scans": [scan("9780140449136")]})
                    self.send("replicatingContextCheckpointUuidDidChange:", [checkpoints[-1]["uuid"]])
                    second_scan_sent = True
            elif command == "receiveChangeBundle:":
                bundle = args[0]
                results = bundle.get("insertedAndUpdatedAttributeDictionariesByEntityName", {}).get("DesktopResult", [])
                self.report["resultBundles"].append({
                    "base": bundle.get("baseCheckpointUuidString"),
                    "current": bundle.get("currentCheckpointUuidString"),
                    "titles": sorted(r.get("title", "") for r in results),
                    "lookupStates": sorted(r.get("lookupState", 0) for r in results)})
            else:
                raise ProtocolFailure("unexpected command %s" % command)
            if self.report["desktopName"] and len(self.report["requests"]) >= 2 and self.report["resultBundles"]:
                return


def main():
    port, code = int(sys.argv[1]), sys.argv[2]
    phone = Phone(port, code)
    status = 0
    try:
        phone.run()
    except (ProtocolFailure, socket.timeout, OSError) as failure:
        phone.report["failure"] = str(failure)
        status = 1
    phone.sock.close()
    print(json.dumps(phone.report))
    return status


if __name__ == "__main__":
    sys.exit(main())
