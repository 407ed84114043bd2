// The address under which a sender's picon is looked up.
#pragma once

#include <qvheaders.h>

#include <string>

// mailbox "@" host of From, or of Sender when From is missing or has no host; "unknown"
// stands for a missing mailbox. "" when neither has a host.
std::string PiconLookupAddress(const AddressNode* from, const AddressNode* sender);
