# Reads a stored message with Python's email package and prints what the mail tests check:
# the header fields, whether a Bcc field exists, the text body, and each attachment's name and
# bytes written beside the message as NAME.out.
import email
import email.policy
import os
import sys

path = sys.argv[1]
with open(path, "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)
for field in ("From", "To", "Cc", "Subject"):
    print("%s: %s" % (field, msg.get(field, "")))
print("Bcc present: %s" % ("Bcc" in msg))
body = msg.get_body(preferencelist=("plain",))
print("Body: %r" % (body.get_content() if body else None))
for part in msg.iter_attachments():
    name = part.get_filename()
    with open(os.path.join(os.path.dirname(path), name + ".out"), "wb") as f:
        f.write(part.get_payload(decode=True))
    print("Attachment: %s" % name)
