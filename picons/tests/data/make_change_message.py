#!/usr/bin/env python3
"""Writes a picon change message: a text part holding the settings and the picture attachments.

make_change_message.py OUT SETTINGS_FILE [PICTURE ...]
"""
import sys
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

out, settings, pictures = sys.argv[1], sys.argv[2], sys.argv[3:]
message = MIMEMultipart()
message["Subject"] = "Your new picture"
message["From"] = "admin@example.com"
message["To"] = "ann@example.com"
with open(settings, encoding="ascii") as f:
    message.attach(MIMEText(f.read(), "plain", "us-ascii"))
for path in pictures:
    with open(path, "rb") as f:
        message.attach(MIMEApplication(f.read(), "octet-stream", Name="face.bmp"))
with open(out, "w", encoding="ascii", newline="\r\n") as f:
    f.write(message.as_string())
