// The host's tour of the suite's libraries on the headless desktop; see tour.cpp.
#pragma once
#include <string>
#include <vector>

// Runs every stop, writing its picture into folder; 0 when no stop failed.
int run_tour(const std::string& folder);

// "qvhost view URL [--size WxH] [--png FILE] [--pdf FILE]": shows the URL in a view of its own
// window until the page and its images are in, saves the window and prints the page.
int run_view(const std::vector<std::string>& args);

// "qvhost show FILE.eml OUT.png" opens the message in a read window of the message edit/view
// library and saves it; "qvhost print FILE.eml OUT.pdf" has the library print it. Both go
// through the library's verbs as a mail program does (message_commands.cpp).
int run_message_command(const std::vector<std::string>& args);
