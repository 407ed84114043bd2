#!/usr/bin/env python3
"""A scripted IMAP peer for the client's tests: listens on 127.0.0.1, prints its port, takes one
connection and plays the JSON script given as argv[1]; every byte received goes to argv[2].

Steps: ["send", text], ["split", text, n] (n bytes per write), ["line"] (read one CRLF line),
["tagged", text] (read a line, answer its tag, a blank and text), ["bytes", n], ["wait", ms],
["close"], ["silent", ms] (read and ignore for ms)."""
import json, socket, sys, time

script = json.load(open(sys.argv[1]))
log = open(sys.argv[2], "wb", buffering=0)
srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(1)
print(srv.getsockname()[1], flush=True)
srv.settimeout(30)
conn, _ = srv.accept()
conn.settimeout(30)
conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
pending = b""

def read_line():
    global pending
    while b"\r\n" not in pending:
        chunk = conn.recv(65536)
        if not chunk:
            raise SystemExit(0)
        log.write(chunk)
        pending += chunk
    line, _, pending = pending.partition(b"\r\n")
    return line

def read_bytes(n):
    global pending
    while len(pending) < n:
        chunk = conn.recv(65536)
        if not chunk:
            raise SystemExit(0)
        log.write(chunk)
        pending += chunk
    out, pending = pending[:n], pending[n:]
    return out

try:
    for step in script:
        op = step[0]
        if op == "send":
            conn.sendall(step[1].encode("latin-1"))
        elif op == "split":
            data = step[1].encode("latin-1")
            n = step[2]
            for i in range(0, len(data), n):
                conn.sendall(data[i:i + n])
                time.sleep(0.002)
        elif op == "line":
            read_line()
        elif op == "tagged":
            tag = read_line().split(b" ")[0]
            conn.sendall(tag + b" " + step[1].encode("latin-1"))
        elif op == "bytes":
            read_bytes(step[1])
        elif op == "wait":
            time.sleep(step[1] / 1000.0)
        elif op == "silent":
            conn.settimeout(step[1] / 1000.0)
            try:
                while True:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    log.write(chunk)
            except socket.timeout:
                pass
            conn.settimeout(30)
        elif op == "close":
            conn.close()
            break
    else:
        # Keep reading until the client goes away.
        while True:
            chunk = conn.recv(65536)
            if not chunk:
                break
            log.write(chunk)
except (ConnectionError, socket.timeout, OSError):
    pass
