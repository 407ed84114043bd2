# A cookie server on 127.0.0.1 for the cookie jar's tests: /set sends Set-Cookie values in the
# forms real servers send, any other path answers with the Cookie header it received. The port
# it listens on is written to the file named by the first argument.
import http.server
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        host = self.headers.get("Host", "")
        if self.path.startswith("/set"):
            body = b"set\n"
            self.send_response(200)
            self.send_header("Set-Cookie", "sid=abc123; Path=/; Expires=Wed, 09 Jun 2027 10:18:14 GMT; HttpOnly")
            self.send_header("Set-Cookie", "deep=d1; Path=/docs; Max-Age=3600")
            self.send_header("Set-Cookie", "pref=dark%20mode; Path=/; Max-Age=7200; SameSite=Lax")
            self.send_header("Set-Cookie", "sess=only-now; Path=/")
            if not host.startswith("127.0.0.1"):
                self.send_header("Set-Cookie", "wide=w1; Domain=.example.test; Path=/; Max-Age=3600")
        else:
            body = (self.headers.get("Cookie", "") + "\n").encode()
            self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
