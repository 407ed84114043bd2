// The host's tour of the suite's libraries on the headless desktop; see tour.cpp.
#pragma once
#include <string>
#include <vector>

// "qvhost compose FILE.eml OUT.png [--to ADDRESS] [--send OUT.eml]": a compose window on the
// message through the message edit/view library, saved as a picture; --to types a recipient,
// --send gives Send and writes the message the host is handed back.
int run_compose(const std::vector<std::string>& args);

// Runs every stop, writing its picture into folder; 0 when no stop failed.
int run_tour(const std::string& folder);

// "qvhost view URL [--size WxH] [--png FILE] [--pdf FILE]": shows the URL in a view of its own
// window until the page and its images are in, saves the window and prints the page.
int run_view(const std::vector<std::string>& args);
