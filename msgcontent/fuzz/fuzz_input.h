// The message the fuzz targets work on: the input bytes as a message's raw text, parsed by
// qvheaders. Null when the input is too large or cannot be parsed; the caller frees it with
// mail_free_message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <qvhelpers.h>

#include "msgcontent/msgcontent.h"

inline MessageRecord* parsed_message(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return nullptr;
  MessageRecord* msg = mail_newmessage();
  if (!msg) return nullptr;
  msg->raw = static_cast<char*>(QV_MALLOC(static_cast<LONG>(size + 1)));
  memcpy(msg->raw, data, size);
  msg->raw[size] = '\0';
  if (QVParseMessage(msg, 0)) return msg;
  mail_free_message(msg);
  return nullptr;
}
