#!/usr/bin/python3
"""Writes the property-list fixtures of the safe reader's tests with Python's plistlib, an implementation
independent of ours. Run from this folder: /usr/bin/python3 make_plist_fixtures.py

reader-root.xml / reader-root.bplist   the dictionary below, in XML and in binary form
reader-array.bplist                    a binary property list whose root is an array
reader-bad-offset.bplist               reader-root.bplist with its root object's offset pointing past the objects
reader-bad-table.bplist                reader-root.bplist with its offset table placed past the end
"""
import datetime
import plistlib
import struct

root = {
    'string': 'text',
    'number': 42,
    'real': 2.5,
    'yes': True,
    'no': False,
    'zero': 0,
    'data': b'\x00\x01\xfe',
    'array': [1, 'two'],
    'nested': {'inner': 'x', 'count': 3},
    'date': datetime.datetime(2024, 6, 11, 12, 30, 0),
    'numberText': '1',
    'yesText': 'YES',
}

# The document type line is optional; our fixtures go without it.
xml = plistlib.dumps(root, fmt=plistlib.FMT_XML, sort_keys=True)
with open('reader-root.xml', 'wb') as f:
    f.write(b''.join(line for line in xml.splitlines(keepends=True) if not line.startswith(b'<!DOCTYPE')))
binary = plistlib.dumps(root, fmt=plistlib.FMT_BINARY, sort_keys=True)
with open('reader-root.bplist', 'wb') as f:
    f.write(binary)
with open('reader-array.bplist', 'wb') as f:
    f.write(plistlib.dumps(['a', 'b'], fmt=plistlib.FMT_BINARY))

# The trailer: 6 unused bytes, offset size, reference size, object count, top object, offset table offset.
offset_size, ref_size, count, top, table = struct.unpack('>6xBBQQQ', binary[-32:])
bad = bytearray(binary)
entry = table + top * offset_size
bad[entry:entry + offset_size] = ((1 << (8 * offset_size)) - 1).to_bytes(offset_size, 'big')
assert (1 << (8 * offset_size)) - 1 >= table
with open('reader-bad-offset.bplist', 'wb') as f:
    f.write(bytes(bad))
bad = bytearray(binary)
bad[-8:] = struct.pack('>Q', len(binary) * 4)
with open('reader-bad-table.bplist', 'wb') as f:
    f.write(bytes(bad))
