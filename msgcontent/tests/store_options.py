# Prints, for each part of a written message depth-first, its content type, its description
# and its Options-Flags parameter ("-" when absent).
import sys
from email import message_from_bytes
m = message_from_bytes(open(sys.argv[1], 'rb').read())
def walk(p, depth):
    print('%s%s desc=%s flags=%s' % ('  ' * depth, p.get_content_type(), p.get('Content-Description') or '',
                                      p.get_param('Options-Flags') or '-'))
    if p.is_multipart():
        for sub in p.get_payload():
            walk(sub, depth + 1)
walk(m, 0)
