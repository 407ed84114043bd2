# Prints the structure Python's email package reads from a written message: one line per
# part, depth-first: "<indent>type/subtype charset=<c> cte=<e> name=<n>" and, for leaves,
# the decoded bytes as hex after " | ".
import sys
from email import message_from_bytes
m = message_from_bytes(open(sys.argv[1], 'rb').read())
def walk(p, depth):
    cs = p.get_param('charset') or ''
    cte = (p.get('Content-Transfer-Encoding') or '').lower()
    name = p.get_param('name') or p.get_filename() or ''
    line = '%s%s charset=%s cte=%s name=%s' % ('  ' * depth, p.get_content_type(), cs.upper(), cte, name)
    if p.is_multipart():
        print(line)
        for sub in p.get_payload():
            walk(sub, depth + 1)
    else:
        data = p.get_payload(decode=True) or b''
        print(line + ' | ' + data.hex())
walk(m, 0)
