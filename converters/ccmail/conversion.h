// The cc:Mail converter's work behind GETFIRSTFOLDER and CONVERT: running the export tool
// (through "myexport.pif", waiting for its window "myexport" and its file), reading the folder
// list, and converting one folder's messages into message files.
#pragma once

#include "rebuild.h"
#include "vim_session.h"

#include <string>

namespace qvconv::ccmail {

constexpr const char kFolderFile[] = "expccm.fld";
constexpr const char kHeaderFile[] = "expccm.hdr";
constexpr const char kBodyFile[] = "expccm.bdy";
// WIN.INI section and key of the export tool's time-out in seconds.
constexpr const char kSettingsSection[] = "QVCONVCC";
constexpr const char kTimeoutKey[] = "ExportTimeout";
constexpr int kDefaultTimeoutSeconds = 600;

// "%c:\\" with the temporary drive's letter, then name.
std::string temp_root_file(const char* name);

// The words of the tool's command line after the program: name, password and path quoted
// when they hold blanks (or are empty); false when a word holds a double quote, which no
// command line can carry.
bool export_command(const CcMailSession& s, const std::string& output, const std::string& tail,
                    bool with_password, std::string& command);

bool GetCCmailFolderList(CcMailSession& s);
bool ExportCCmailInbox(const std::string& folder, CcMailSession& s);
bool ExportCCmailMessageBody(const std::string& folder, CcMailSession& s);
bool RetrieveAllContainerMessages(const std::string& folder, const std::string& destination, CcMailSession& s);
bool GetNextMsg(CcMessage& message, bool& more, CcMailSession& s);
bool GetExportMessageBody(CcMessage& message, long sequence, CcMailSession& s);
bool SaveMsgToFile(const CcMessage& message, CcMailSession& s);

}  // namespace qvconv::ccmail
