# Writes the reading corpus: each message in LF and CR LF form (<name>.lf.eml, <name>.crlf.eml)
# with what Python's email package reads as its main text part: <name>.payload (the raw
# payload), <name>.decoded (the decoded bytes) and <name>.type ("text/plain" ...).
import sys, os
from email import policy, message_from_bytes
from email.mime.text import MIMEText
from email.mime.multipart import MIMEMultipart
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.message import MIMEMessage
from email.mime.base import MIMEBase
from email.charset import Charset, QP

out = sys.argv[1]

def head(m, subject):
    m['From'] = 'Ann Example <ann@example.org>'
    m['To'] = 'bob@example.net, "Doe, Carl" <carl@example.com>'
    m['Subject'] = subject
    m['Date'] = 'Tue, 05 Nov 1996 13:07:00 +0100'
    m['Message-ID'] = '<%s@example.org>' % subject.replace(' ', '.')
    return m

def qp_text(body):
    return MIMEText(body, 'plain', 'iso-8859-1')

png = bytes(range(256)) * 4
messages = {}
messages['plain'] = head(MIMEText('Hello Bob,\nthis is plain text.\n\n-- \nAnn\n', 'plain', 'us-ascii'), 'plain')
messages['qp'] = head(qp_text('Caf\xe9 cr\xe8me = br\xfbl\xe9e ' + 'x' * 90 + '\nsecond line\n'), 'qp')
messages['b64'] = head(MIMEText('base64 body text\n' * 3, 'plain', 'utf-8'), 'b64')
alt = MIMEMultipart('alternative')
alt.attach(MIMEText('plain version\n', 'plain'))
alt.attach(MIMEText('<p>html version</p>\n', 'html'))
messages['alternative'] = head(alt, 'alternative')
mixed = MIMEMultipart('mixed')
inner = MIMEMultipart('alternative')
inner.attach(qp_text('inner pl\xe4in\n'))
inner.attach(MIMEText('<b>inner html</b>\n', 'html'))
mixed.attach(inner)
mixed.attach(MIMEApplication(b'\x00\x01binary', Name='data.bin'))
messages['mixed_alt'] = head(mixed, 'mixed alt')
first_image = MIMEMultipart('mixed')
first_image.attach(MIMEImage(png, 'png', name='pic.png'))
first_image.attach(MIMEText('after the image\n'))
messages['image_first'] = head(first_image, 'image first')
enc = MIMEMultipart('mixed')
enc.attach(MIMEText('see the attached message\n'))
enc.attach(MIMEMessage(head(MIMEText('inner message body\n'), 'inner')))
messages['rfc822'] = head(enc, 'rfc822')
ext = MIMEMultipart('mixed')
ext.attach(MIMEText('a pointer follows\n'))
eb = MIMEBase('message', 'external-body', **{'access-type': 'FTP', 'name': 'doc.txt', 'site': 'ftp.example.org', 'directory': '/pub/'})
eb.set_payload('Content-Type: text/plain\n\n')
ext.attach(eb)
messages['external'] = head(ext, 'external')
raw8 = b'From: ann@example.org\nTo: bob@example.net\nSubject: Gr\xfc\xdfe aus K\xf6ln\nDate: Tue, 05 Nov 1996 13:07:00 +0100\nMIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: 8bit\n\nK\xf6ln body\n'
messages['header8bit'] = message_from_bytes(raw8)

def main_part(m):
    p = m
    if p.is_multipart():
        p = p.get_payload(0)
        if p.is_multipart() and p.get_content_subtype() == 'alternative':
            p = p.get_payload(0)
    return p

for name, m in messages.items():
    data = m.as_bytes() if name != 'header8bit' else raw8
    data = data.replace(b'\r\n', b'\n')
    for form, text in (('lf', data), ('crlf', data.replace(b'\n', b'\r\n'))):
        with open(os.path.join(out, '%s.%s.eml' % (name, form)), 'wb') as f:
            f.write(text)
    parsed = message_from_bytes(data)
    p = main_part(parsed)
    with open(os.path.join(out, name + '.type'), 'w') as f:
        f.write(p.get_content_type())
    payload = p.get_payload() if not p.is_multipart() else ''
    if not isinstance(payload, str):
        payload = ''
    with open(os.path.join(out, name + '.payload'), 'wb') as f:
        f.write(payload.encode('latin-1', 'replace'))
    with open(os.path.join(out, name + '.decoded'), 'wb') as f:
        f.write(p.get_payload(decode=True) or b'')
