#!/usr/bin/env python3
"""Compares converted message files with their sources, both parsed by Python's email.

usage: compare_messages.py mbox SOURCE_MBOX DEST_DIR
       compare_messages.py expect EXPECT_JSON DEST_DIR
The first form takes the sources from a Unix mailbox (Python's mailbox module); the second from
a JSON list of {"subject", "text", "attachments": {name: base64 data}, "ext"}. Message files are
matched by Message-ID (mbox) or Subject (expect); line ends are compared as LF. Prints "OK" or
the first difference."""
import base64, email, email.policy, json, mailbox, os, sys


def load_dest(dest):
    out = {}
    for name in os.listdir(dest):
        with open(os.path.join(dest, name), 'rb') as f:
            data = f.read().replace(b'\r\n', b'\n')
        out[name] = email.message_from_bytes(data, policy=email.policy.compat32)
    return out


def leaves(msg):
    # The blank line in front of the next separator belongs to no message in Python's reading.
    return [(p.get_content_type(), p.get_filename(), (p.get_payload(decode=True) or b'').rstrip(b'\n'))
            for p in msg.walk() if not p.is_multipart()]


def make_messages(out_dir, count):
    """Writes count varied messages as files msgNNNN: plain, 8-bit, long lines, "From " in
    the body, and multipart ones with a binary attachment."""
    from email.message import EmailMessage
    import random
    rnd = random.Random(46)
    os.makedirs(out_dir, exist_ok=True)
    for i in range(count):
        m = EmailMessage()
        m['From'] = 'Sender %d <s%d@example.org>' % (i, i)
        m['To'] = 'r%d@example.net' % i
        m['Subject'] = 'Message %d' % i
        m['Message-ID'] = '<m%d@example.org>' % i
        m['Date'] = 'Mon, 23 Dec 1996 08:05:00 +0100'
        lines = ['Line %d of message %d' % (j, i) for j in range(rnd.randint(1, 40))]
        if i % 5 == 1:
            lines.append('From the desk of someone, a line that looks like a separator')
        if i % 7 == 2:
            lines.append('x' * 600)
        text = '\n'.join(lines) + '\n'
        if i % 4 == 3:
            m.set_content(text)
            data = bytes(rnd.randrange(256) for _ in range(rnd.randint(1, 5000)))
            m.add_attachment(data, maintype='application', subtype='octet-stream', filename='blob%d.bin' % i)
        else:
            m.set_content(text)
        with open(os.path.join(out_dir, 'msg%04d' % i), 'wb') as f:
            f.write(m.as_bytes())


def fail(text):
    print(text)
    sys.exit(1)


def compare_mbox(source, dest):
    files = load_dest(dest)
    by_id = {m['Message-ID']: (n, m) for n, m in files.items()}
    count = 0
    for src in mailbox.mbox(source):
        count += 1
        mid = src['Message-ID']
        if mid not in by_id:
            fail('missing %s' % mid)
        name, got = by_id[mid]
        want_ext = '.MG5' if src.is_multipart() else '.MG4'
        if os.environ.get('READ'):
            want_ext = '.MG3' if src.is_multipart() else '.MG2'
        if not name.endswith(want_ext) or not name.startswith('UX') or len(name) != 12:
            fail('%s: name %s, expected extension %s' % (mid, name, want_ext))
        sh = [(k, v.replace('\r', '')) for k, v in src.items()]
        gh = [(k, v.replace('\r', '')) for k, v in got.items()]
        if sh != gh:
            fail('%s: headers differ\n%r\n%r' % (mid, sh, gh))
        if leaves(src) != leaves(got):
            fail('%s: parts differ\n%r\n%r' % (mid, leaves(src)[:3], leaves(got)[:3]))
    if count != len(files):
        fail('%d sources, %d files' % (count, len(files)))
    print('OK')


def compare_expect(spec, dest):
    files = load_dest(dest)
    with open(spec) as f:
        expected = json.load(f)
    if len(expected) != len(files):
        fail('%d expected, %d files: %s' % (len(expected), len(files), sorted(files)))
    by_subject = {m['Subject']: (n, m) for n, m in files.items()}
    for e in expected:
        if e['subject'] not in by_subject:
            fail('missing %s in %s' % (e['subject'], list(by_subject)))
        name, got = by_subject[e['subject']]
        if not name.endswith(e['ext']):
            fail('%s: %s, expected %s' % (e['subject'], name, e['ext']))
        parts = leaves(got)
        text = parts[0][2].decode('latin-1').replace('\r', '')
        if text != e['text']:
            fail('%s: text %r, expected %r' % (e['subject'], text, e['text']))
        for key in ('from', 'to'):
            if key in e and got[key] != e[key]:
                fail('%s: %s %r' % (e['subject'], key, got[key]))
        atts = {}
        for ctype, fname, data in parts[1:]:
            atts[fname or ''] = [ctype, base64.b64encode(data or b'').decode()]
        if atts != e['attachments']:
            fail('%s: attachments %r, expected %r' % (e['subject'], atts, e['attachments']))
    print('OK')


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make_messages(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == 'mbox':
        compare_mbox(sys.argv[2], sys.argv[3])
    else:
        compare_expect(sys.argv[2], sys.argv[3])
