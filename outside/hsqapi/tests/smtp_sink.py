# An SMTP sink for the mail tests: listens on 127.0.0.1 (a free port, printed as the first line
# of its output), stores each message as N.eml and its envelope as N.env in the folder named by
# the first argument. A second argument "refuse" answers RCPT with 550.
import os
import socket
import sys

folder = sys.argv[1]
refuse = len(sys.argv) > 2 and sys.argv[2] == "refuse"
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(5)
print(listener.getsockname()[1], flush=True)
count = 0
while True:
    conn, _ = listener.accept()
    r = conn.makefile("rb")
    conn.sendall(b"220 sink ready\r\n")
    envelope, data = [], None
    while True:
        line = r.readline()
        if not line:
            break
        cmd = line.decode("latin-1").rstrip("\r\n")
        verb = cmd[:4].upper()
        if verb == "EHLO":
            conn.sendall(b"250-sink greets you\r\n250-SIZE 100000000\r\n250 8BITMIME\r\n")
        elif verb in ("MAIL", "RCPT"):
            envelope.append(cmd)
            conn.sendall(b"550 no\r\n" if refuse and verb == "RCPT" else b"250 ok\r\n")
        elif verb == "DATA":
            conn.sendall(b"354 go on\r\n")
            body = b""
            while True:
                l = r.readline()
                if l in (b".\r\n", b""):
                    break
                body += l[1:] if l.startswith(b".") else l
            count += 1
            with open(os.path.join(folder, "%d.eml" % count), "wb") as f:
                f.write(body)
            with open(os.path.join(folder, "%d.env" % count), "w") as f:
                f.write("\n".join(envelope) + "\n")
            envelope = []
            conn.sendall(b"250 stored\r\n")
        elif verb == "QUIT":
            conn.sendall(b"221 bye\r\n")
            break
        else:
            conn.sendall(b"502 what\r\n")
    conn.close()
