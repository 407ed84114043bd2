// QV_STRTEMPLATE: "@time" and "@date" markers.
#include <qvtraits/parsestring.h>

#include <cstdio>
#include <ctime>

// Holds a text with markers and makes a copy of it with the local time and date filled in.
// INSTANTIATE writes to m_instance and leaves the template's own text as it is, so the same
// template can be instantiated again later. Copying a template takes its last instance along,
// while assigning plain text leaves m_instance alone until the next INSTANTIATE.
QV_STRTEMPLATE::QV_STRTEMPLATE() : STRPP() {}

QV_STRTEMPLATE::QV_STRTEMPLATE(const char* text) : STRPP(text) {}

QV_STRTEMPLATE::QV_STRTEMPLATE(const STRPP& text) : STRPP(text) {}

QV_STRTEMPLATE::QV_STRTEMPLATE(const QV_STRTEMPLATE& other) : STRPP(other), m_instance(other.m_instance) {}

QV_STRTEMPLATE::~QV_STRTEMPLATE() {}

QV_STRTEMPLATE& QV_STRTEMPLATE::operator=(const char* text) {
  SETSTR(text);
  return *this;
}

QV_STRTEMPLATE& QV_STRTEMPLATE::operator=(const STRPP& text) {
  SETSTR(text);
  return *this;
}

QV_STRTEMPLATE& QV_STRTEMPLATE::operator=(const QV_STRTEMPLATE& other) {
  SETSTR(other);
  m_instance = other.m_instance;
  return *this;
}

// The result is a reference to m_instance, so the next call overwrites what an earlier caller
// still refers to.
STRPP& QV_STRTEMPLATE::INSTANTIATE() {
  m_instance = static_cast<const STRPP&>(*this);
  if (m_instance.LENGTH() == 0) m_instance = "";
  STRPP marker("@time");
  STRPP text;
  GETTIME(text, marker);
  m_instance.REPLACE(marker, text, 32767);
  marker = "@date";
  text = "";
  GETDATE(text, marker);
  m_instance.REPLACE(marker, text, 32767);
  return m_instance;
}

namespace {
std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}
}  // namespace

STRPP& QV_STRTEMPLATE::GETTIME(STRPP& out, STRPP&) {
  std::tm tm = local_now();
  char text[48];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  out = text;
  return out;
}

STRPP& QV_STRTEMPLATE::GETDATE(STRPP& out, STRPP&) {
  std::tm tm = local_now();
  char text[48];
  // tm_mon counts from 0 and tm_year from 1900: 5 March 2024 is stored as 2 and 124 and gives
  // 03/05/24.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  out = text;
  return out;
}

STRPP& QV_STRTEMPLATE::GETOPTIONS(STRPP& out, STRPP&) { return out; }
