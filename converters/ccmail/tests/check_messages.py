#!/usr/bin/env python3
"""Reads every message file of a folder with Python's email and compares it with a JSON list
of expectations, matched by Subject:

  [{"subject": ..., "ext": ".mg5", "headers": {name: value}, "absent": [name, ...],
    "contains": {name: part of the value},
    "body": text, "parts": [{"type": "text/plain", "filename": ..., "params": {k: v},
    "data": base64 of the bytes}]}]

Header values are compared unfolded; text (the body and text/* parts) with LF line ends and
without trailing line ends; every other part byte for byte. Prints "OK" or the first
difference.

usage: check_messages.py EXPECT_JSON DEST_DIR"""
import base64, email, email.policy, json, os, re, sys


def fail(text):
    print(text)
    sys.exit(1)


def unfold(value):
    return re.sub(r'\r?\n[ \t]+', ' ', str(value)).strip()


def text_of(data):
    return data.replace(b'\r\n', b'\n').rstrip(b'\n')


def main(spec_path, dest):
    with open(spec_path) as f:
        expected = json.load(f)
    files = {}
    for name in os.listdir(dest):
        with open(os.path.join(dest, name), 'rb') as f:
            msg = email.message_from_bytes(f.read(), policy=email.policy.compat32)
        files[unfold(msg['Subject'] or '')] = (name, msg)
    if len(files) != len(expected):
        fail('%d files, %d expected: %s' % (len(files), len(expected), sorted(n for n, _ in files.values())))
    for e in expected:
        if e['subject'] not in files:
            fail('missing %r in %r' % (e['subject'], list(files)))
        name, msg = files[e['subject']]
        where = e['subject'][:40]
        if not re.fullmatch(r'cc\d{1,5}' + re.escape(e['ext']), name):
            fail('%s: file %s, expected extension %s' % (where, name, e['ext']))
        for key, value in e.get('headers', {}).items():
            got = msg.get_all(key)
            if got is None or len(got) != 1 or unfold(got[0]) != value:
                fail('%s: %s is %r, expected %r' % (where, key, got, value))
        for key, part in e.get('contains', {}).items():
            if part not in unfold(msg[key] or ''):
                fail('%s: %s is %r, without %r' % (where, key, msg[key], part))
        for key in e.get('absent', []):
            if msg[key] is not None:
                fail('%s: %s present: %r' % (where, key, msg[key]))
        leaves = [p for p in msg.walk() if not p.is_multipart()]
        body = text_of(leaves[0].get_payload(decode=True) or b'').decode('latin-1')
        if body != e['body'].replace('\r\n', '\n').rstrip('\n'):
            fail('%s: body %r, expected %r' % (where, body, e['body']))
        parts = e.get('parts', [])
        if len(leaves) - 1 != len(parts):
            fail('%s: %d parts, expected %d' % (where, len(leaves) - 1, len(parts)))
        for got, want in zip(leaves[1:], parts):
            if got.get_content_type() != want['type']:
                fail('%s: part type %s, expected %s' % (where, got.get_content_type(), want['type']))
            if 'filename' in want and got.get_filename() != want['filename']:
                fail('%s: part file name %r, expected %r' % (where, got.get_filename(), want['filename']))
            for k, v in want.get('params', {}).items():
                if got.get_param(k) != v:
                    fail('%s: part parameter %s=%r, expected %r' % (where, k, got.get_param(k), v))
            data = got.get_payload(decode=True) or b''
            wanted = base64.b64decode(want['data'])
            if got.get_content_maintype() == 'text':
                data, wanted = text_of(data), text_of(wanted)
            if data != wanted:
                fail('%s: part data %r, expected %r' % (where, data[:80], wanted[:80]))
    print('OK')


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
