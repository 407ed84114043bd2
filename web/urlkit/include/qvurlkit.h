// QVURLKIT: opens a URL with the right program (mail URLs as a new message in the mail
// program, news URLs in the news program, everything else in a web browser) and answers the
// questions about the default clients. Every result is a 16-bit word.
#pragma once

#include <win/types.h>

QV_CAPI WORD OPENURL(LPSTR url);            // 200
QV_CAPI WORD MAILTOURL(LPCSTR url);         // 201
QV_CAPI WORD MAILAPP(void);                 // 202
QV_CAPI WORD NEWSURL(LPCSTR url);           // 203
QV_CAPI WORD NEWSAPP(void);                 // 204
QV_CAPI WORD ISDEFAULTNEWSCLIENT(void);     // 205
QV_CAPI WORD ISDEFAULTMAILCLIENT(void);     // 206
QV_CAPI WORD SETNEWSDEFAULTCLIENT(void);    // 207
QV_CAPI WORD SETMAILDEFAULTCLIENT(void);    // 208
QV_CAPI WORD ISDEFAULTBROWSER(void);        // 209
QV_CAPI WORD ISDEFAULTBROWSERIEXPLORER(void);   // 210
QV_CAPI WORD ISDEFAULTBROWSERDRIFTGLASS(void);  // 211
QV_CAPI WORD ISDEFAULTBROWSERNETSCAPE(void);    // 212
