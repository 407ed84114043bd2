# Whois++ peers for the library's tests, on 127.0.0.1 only.
#   client PORT [--split] [--hold-wait] LINE...   connect, send each line, print what came back
#   client PORT --unread LINE...   send the lines 0.3 s apart without reading, then read to the end
#   client PORT --hang-up LINE     send the line, read one piece of the reply and close
#   server [--greeting TEXT] [--reply FILE] [--pieces N] [--hold]   serve one connection; prints
#     the port; --hold keeps it open until the client closes it
#   rude PORT noeol BYTES | close-now | close-mid-reply   a client that misbehaves; prints
#                                                   what came back and how it ended
import socket, sys, time

def out(data):
    sys.stdout.write(data.decode('latin-1')); sys.stdout.flush()

def client(argv):
    port = int(argv[0])
    split = '--split' in argv
    lines = [a for a in argv[1:] if not a.startswith('--')]
    s = socket.create_connection(('127.0.0.1', port), timeout=8)
    got = b''
    def read_until(marks, start=0):
        nonlocal got
        end = time.time() + 8
        while time.time() < end:
            if any(m in got[start:] for m in marks):
                return True
            try:
                d = s.recv(4096)
            except socket.timeout:
                return False
            if not d:
                got += b'<CLOSED>'; out(b'<CLOSED>')
                return False
            got += d; out(d)
        return False
    if not read_until([b'\r\n']):
        return
    if '--unread' in argv or '--hang-up' in argv:
        # The reply waits in the socket while the lines go out, so a long one fills it.
        for line in lines:
            s.sendall(line.encode('latin-1') + b'\r\n'); time.sleep(0.3)
        if '--hang-up' in argv:
            out(s.recv(4096)); s.close(); out(b'<HUNG UP>')
            return
        read_to_end(s, 8, 65536)
        return
    for line in lines:
        data = line.encode('latin-1') + b'\r\n'
        before = len(got)
        if split:
            s.sendall(data[:3]); time.sleep(0.3); s.sendall(data[3:])
        else:
            s.sendall(data)
        end = time.time() + 8
        while time.time() < end:
            tail = got[before:]
            if b'% 203 Bye\r\n' in tail or b'% 226 Transaction complete\r\n' in tail or b'<CLOSED>' in tail:
                break
            if not read_until([b'% 203 Bye\r\n', b'% 226 Transaction complete\r\n'], before):
                break
            tail = got[before:]
            if b'% 203 Bye\r\n' in tail or b'% 226' in tail:
                break
    # Whatever follows until the server closes (or goes quiet).
    if b'<CLOSED>' in got:
        return
    read_to_end(s, 4, 4096)

def read_to_end(s, seconds, piece):
    s.settimeout(seconds)
    try:
        while True:
            d = s.recv(piece)
            if not d:
                out(b'<CLOSED>'); break
            out(d)
    except socket.timeout:
        out(b'<OPEN>')

def server(argv):
    greeting = '% 220 test WHOIS++ ready'
    reply = None
    pieces = 1
    hold = False  # keep the connection open until the client closes it
    i = 0
    while i < len(argv):
        if argv[i] == '--greeting': greeting = argv[i+1]; i += 2
        elif argv[i] == '--reply': reply = open(argv[i+1], 'rb').read(); i += 2
        elif argv[i] == '--pieces': pieces = int(argv[i+1]); i += 2
        elif argv[i] == '--hold': hold = True; i += 1
        else: i += 1
    ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(('127.0.0.1', 0)); ls.listen(1)
    print(ls.getsockname()[1], flush=True)
    ls.settimeout(20)
    c, _ = ls.accept()
    c.settimeout(10)
    if greeting:
        c.sendall(greeting.encode('latin-1') + b'\r\n')
    line = b''
    try:
        while not line.endswith(b'\r\n'):
            d = c.recv(1024)
            if not d: break
            line += d
    except socket.timeout:
        pass
    sys.stderr.write('LINE ' + repr(line) + '\n')
    with open(sys.argv[-1], 'wb') as f:
        f.write(line)
    if reply is not None:
        n = max(1, len(reply) // pieces)
        for k in range(0, len(reply), n):
            c.sendall(reply[k:k+n]); time.sleep(0.2)
    if hold:
        c.settimeout(60)
        try:
            while c.recv(1024):
                pass
        except socket.timeout:
            pass
    else:
        time.sleep(0.3)
    c.close()

def rude(argv):
    port, mode = int(argv[0]), argv[1]
    s = socket.create_connection(('127.0.0.1', port), timeout=8)
    if mode == 'close-now':
        s.close(); out(b'<CLOSED BY US>'); return
    got = b''
    while b'\r\n' not in got:
        d = s.recv(4096)
        if not d: break
        got += d
    out(got)
    if mode == 'close-mid-reply':
        # A search whose reply is long, closed after its first bytes with its rest unread.
        s.sendall(b'*\r\n')
        first = s.recv(64)
        out(first[:0])
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b'\x01\x00\x00\x00\x00\x00\x00\x00')
        s.close(); out(b'<CLOSED BY US>'); return
    # noeol: that many bytes without a line end, in pieces, then whatever comes back.
    size, sent = int(argv[2]), 0
    try:
        while sent < size:
            n = min(65536, size - sent)
            s.sendall(b'a' * n); sent += n
    except OSError:
        pass
    try:
        while True:
            d = s.recv(4096)
            if not d: break
            out(d)
    except OSError:
        pass
    out(b'<CLOSED>')

if __name__ == '__main__':
    if sys.argv[1] == 'client': client(sys.argv[2:])
    elif sys.argv[1] == 'rude': rude(sys.argv[2:])
    else: server(sys.argv[2:-1])
